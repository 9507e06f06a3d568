/*
 * A tool button whose tooltip and icon are rebuilt from stored values on each change, so hint and
 * switch may be set in either order.
 */
#include "host/ui/buttonflat.h"

#include "host/ui/glyphs.h"

#include <QIcon>

namespace xpl {

TButtonFlat::TButtonFlat(QWidget *parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

void TButtonFlat::setHint(const QString &hint)
{
    mHint = hint;
    setToolTip(mShowHint ? mHint : QString());
}

void TButtonFlat::setShowHint(bool show)
{
    mShowHint = show;
    setToolTip(mShowHint ? mHint : QString());
}

void TButtonFlat::setGlyph(const QPixmap &glyph)
{
    mGlyph = glyph;
    QIcon icon;
    // A null glyph leaves the icon empty, which removes an earlier picture.
    if (!glyph.isNull()) {
        icon.addPixmap(glyph, QIcon::Normal);
        icon.addPixmap(greyedGlyph(glyph), QIcon::Disabled);
        // Logical size: 32 pixels at ratio 2 give 16.
        setIconSize(glyph.deviceIndependentSize().toSize());
    }
    setIcon(icon);
}

} // namespace xpl
