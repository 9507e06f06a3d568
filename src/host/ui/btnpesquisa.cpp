/*
 * Ties the lookup button to an edit through an event filter, copying the edit's enabled state on
 * attaching and on each later change.
 */
#include "host/ui/btnpesquisa.h"

#include "host/ui/glyphs.h"

#include <QEvent>

namespace xpl {

TBtnPesquisa::TBtnPesquisa(QWidget *parent) : TButtonFlat(parent)
{
    setGlyph(searchGlyph());
    setHint(QStringLiteral("Pesquisar"));
}

void TBtnPesquisa::setAssociatedEdit(QWidget *edit)
{
    // Without this the former edit would keep switching the button.
    if (mEdit)
        mEdit->removeEventFilter(this);
    mEdit = edit;
    if (mEdit) {
        mEdit->installEventFilter(this);
        setEnabled(mEdit->isEnabled());
    }
}

bool TBtnPesquisa::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == mEdit && event->type() == QEvent::EnabledChange)
        setEnabled(mEdit->isEnabled());
    return TButtonFlat::eventFilter(watched, event);
}

} // namespace xpl
