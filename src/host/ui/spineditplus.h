#pragma once

#include <QAbstractSpinBox>
#include <functional>

namespace xpl {

// An integer field with up/down buttons that, unlike QSpinBox, may be left empty. The user types
// digits only (a leading minus only when the minimum is negative). A typed value below the
// minimum reads as the minimum; one above the maximum reaches the change handler as typed, so the
// screen decides how to correct it. Leaving the field writes an out-of-bounds text back within
// the bounds. Stepping with the buttons or the arrow keys stays within the bounds.
class TSpinEditPlus : public QAbstractSpinBox
{
    Q_OBJECT

public:
    // Sees every printable character typed before the field does; clearing the key (QChar())
    // discards it, replacing it types the replacement instead.
    using KeyPressHandler = std::function<void(QChar &key)>;

    explicit TSpinEditPlus(QWidget *parent = nullptr);

    // The lowest value stepping reaches.
    void setMinimum(int minimum);
    // The lowest value stepping reaches.
    int minimum() const { return mMinimum; }
    // The highest value stepping reaches.
    void setMaximum(int maximum);
    // The highest value stepping reaches.
    int maximum() const { return mMaximum; }
    // Both bounds at once (swapped when given in the wrong order).
    void setRange(int minimum, int maximum);

    // The number the text reads as, at least the minimum; 0 when the text is empty or not a number.
    int value() const;
    // Writes the number as the text (not clamped: the caller owns its bounds).
    void setValue(int value);
    // The text as typed, possibly empty.
    QString text() const;
    // Replaces the text; an empty text is allowed.
    void setText(const QString &text);

    // Installs the typed-character hook (an empty function removes it).
    void setKeyPressHandler(KeyPressHandler handler) { mKeyPressHandler = std::move(handler); }

    void stepBy(int steps) override;
    QValidator::State validate(QString &input, int &pos) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The text changed, typed or set.
    void changed();
    // The field lost the focus to another control of the window.
    void exited();

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    int mMinimum = 0;
    int mMaximum = 100;
    KeyPressHandler mKeyPressHandler;
};

} // namespace xpl
