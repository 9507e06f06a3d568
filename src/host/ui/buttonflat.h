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

    // The hint shown when the mouse rests on the button (while showHint is on).
    void setHint(const QString &hint);
    // The hint, also while it is not shown.
    QString hint() const { return mHint; }
    // Whether the hint appears as a tooltip (default on).
    void setShowHint(bool show);
    bool showHint() const { return mShowHint; }

private:
    QPixmap mGlyph;
    QString mHint;
    bool mShowHint = true;
};

} // namespace xpl
