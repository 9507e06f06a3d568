/*
 * Keeps an integer as the plain text of a spin box's line edit, so the field can also be empty.
 * Typed keys pass the optional handler first and then validate, which checks the form of the text
 * but not its bounds. The bounds come in later: value() applies the lower one, stepBy applies
 * both, and focusOutEvent writes a corrected number back before exited is emitted. Text changes
 * from typing, stepping or setters are reported through changed.
 */
#include "host/ui/spineditplus.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>

namespace xpl {

namespace {
// Enough for every int; longer input is refused as it is typed.
constexpr int maxDigits = 9;
} // namespace

TSpinEditPlus::TSpinEditPlus(QWidget *parent) : QAbstractSpinBox(parent)
{
    // This also fires for changes made by code, so a changed handler that writes a different text
    // is entered again.
    connect(lineEdit(), &QLineEdit::textChanged, this, &TSpinEditPlus::changed);
}

void TSpinEditPlus::setMinimum(int minimum)
{
    mMinimum = minimum;
    // The other bound is pulled along to keep minimum <= maximum: a minimum of 200 on 0..100 gives
    // 200..200. The text itself is not touched.
    mMaximum = qMax(mMaximum, minimum);
    updateGeometry();
}

void TSpinEditPlus::setMaximum(int maximum)
{
    mMaximum = maximum;
    mMinimum = qMin(mMinimum, maximum);
    updateGeometry();
}

void TSpinEditPlus::setRange(int minimum, int maximum)
{
    mMinimum = qMin(minimum, maximum);
    mMaximum = qMax(minimum, maximum);
    updateGeometry();
}

int TSpinEditPlus::value() const
{
    bool ok = false;
    const int number = text().trimmed().toInt(&ok);
    // With bounds 10..100, "5" reads as 10 and "150" as 150. The 0 for an empty text is not raised
    // to the minimum.
    return ok ? qMax(number, mMinimum) : 0;
}

void TSpinEditPlus::setValue(int value)
{
    setText(QString::number(value));
}

QString TSpinEditPlus::text() const
{
    return lineEdit()->text();
}

void TSpinEditPlus::setText(const QString &text)
{
    lineEdit()->setText(text);
}

void TSpinEditPlus::stepBy(int steps)
{
    if (isReadOnly())
        return;
    // The sum is taken in 64 bits so it cannot overflow near the int limits. On 0..100, 98 plus 5
    // steps ends at 100, and an empty field counts from 0.
    const qint64 next = qBound(qint64(mMinimum), qint64(value()) + steps, qint64(mMaximum));
    setValue(static_cast<int>(next));
    selectAll();
}

QAbstractSpinBox::StepEnabled TSpinEditPlus::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    // An empty field reads as 0, which may equal a bound and would then switch off one direction,
    // so both are offered.
    if (text().trimmed().isEmpty())
        return StepUpEnabled | StepDownEnabled;
    StepEnabled enabled = StepNone;
    const int current = value();
    if (current < mMaximum)
        enabled |= StepUpEnabled;
    if (current > mMinimum)
        enabled |= StepDownEnabled;
    return enabled;
}

QValidator::State TSpinEditPlus::validate(QString &input, int &) const
{
    if (input.isEmpty())
        return QValidator::Acceptable;
    QStringView digits(input);
    if (digits.front() == QLatin1Char('-')) {
        if (mMinimum >= 0)
            return QValidator::Invalid;
        digits = digits.mid(1);
        // A lone minus must pass as unfinished, or a negative number could not be typed.
        if (digits.isEmpty())
            return QValidator::Intermediate;
    }
    if (digits.size() > maxDigits)
        return QValidator::Invalid;
    for (QChar c : digits) {
        // isDigit also accepts digits of other scripts; the second test limits the input to ASCII.
        if (!c.isDigit() || c.unicode() > 0x7f)
            return QValidator::Invalid;
    }
    return QValidator::Acceptable;
}

void TSpinEditPlus::keyPressEvent(QKeyEvent *event)
{
    const QString typed = event->text();
    // Keys without a single printable character, such as Backspace and the arrows, skip the
    // handler.
    if (mKeyPressHandler && typed.size() == 1 && typed.front().isPrint()) {
        QChar key = typed.front();
        mKeyPressHandler(key);
        if (key.isNull()) {
            event->accept();
            return;
        }
        if (key != typed.front()) {
            // The event's text cannot be changed in place, so a copy carries the new character,
            // and its accepted state is handed back to the original.
            QKeyEvent replaced(event->type(), event->key(), event->modifiers(), QString(key),
                               event->isAutoRepeat(), event->count());
            QAbstractSpinBox::keyPressEvent(&replaced);
            event->setAccepted(replaced.isAccepted());
            return;
        }
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void TSpinEditPlus::focusOutEvent(QFocusEvent *event)
{
    QAbstractSpinBox::focusOutEvent(event);
    // The field holds only values within its bounds once it is left.
    bool ok = false;
    // Text that does not parse, such as an empty field, is left as it stands.
    const int typed = text().trimmed().toInt(&ok);
    if (ok && (typed < mMinimum || typed > mMaximum))
        setValue(qBound(mMinimum, typed, mMaximum));
    // Switching to another window (a message box included) is not leaving the field.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        Q_EMIT exited();
}

QSize TSpinEditPlus::sizeHint() const
{
    ensurePolished();
    const QFontMetrics metrics = fontMetrics();
    // Both bounds are measured because a negative minimum can be the wider text. The result
    // depends on them, which is why the bound setters call updateGeometry.
    int width = qMax(metrics.horizontalAdvance(QString::number(mMinimum)),
                     metrics.horizontalAdvance(QString::number(mMaximum)));
    width = qMax(width, metrics.horizontalAdvance(QStringLiteral("000"))) + 6;
    const int height = lineEdit()->sizeHint().height();
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_SpinBox, &option, QSize(width, height), this);
}

QSize TSpinEditPlus::minimumSizeHint() const
{
    return sizeHint();
}

} // namespace xpl
