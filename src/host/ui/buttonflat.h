#pragma once

#include <QPixmap>
#include <QToolButton>

namespace xpl {

// A flat button with a picture: raised only under the mouse, greyed picture while disabled,
// its hint shown as a tooltip. It never takes the focus, so it has no place in the tab order and
// clicking it does not make the edit being typed in lose focus (no exit event for the edit).
class TButtonFlat : public QToolButton
{
    Q_OBJECT

public:
    explicit TButtonFlat(QWidget *parent = nullptr);

    // The picture in its normal state; the disabled state gets a greyed copy.
    void setGlyph(const QPixmap &glyph);
    // The picture in its normal state.
    QPixmap glyph() const { return mGlyph; }

    // The hint shown when the mouse rests on the button.
    void setHint(const QString &hint) { setToolTip(hint); }
    // The hint shown when the mouse rests on the button.
    QString hint() const { return toolTip(); }

private:
    QPixmap mGlyph;
};

} // namespace xpl
