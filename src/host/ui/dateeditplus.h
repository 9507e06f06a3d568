#pragma once

#include <QColor>
#include <QDate>
#include <QLineEdit>
#include <QStringList>

class QCalendarWidget;
class QFrame;
class QToolButton;

namespace xpl {

// A date field that may hold no date, an empty text or a typed text that is not a date yet:
// the user types freely (dd/MM/yyyy from FormatSettings) or picks a day in a calendar drop-down.
// textChanged fires on every change of text; dateChanged only when the date held changes
// (an invalid or empty text holds the invalid QDate). The text turns the valid-date colour
// while it reads as a date.
class TDateEditPlus : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QColor validDateColor READ validDateColor WRITE setValidDateColor)

public:
    explicit TDateEditPlus(QWidget *parent = nullptr);

    // The date the text reads as, or an invalid QDate when it reads as none.
    QDate GetDate() const;
    // Shows the date in the date format; an invalid date empties the text.
    void SetDate(const QDate &date);
    // True when the text reads as a date.
    bool IsDateValid() const;
    // Passes on an empty text; otherwise, when the text is not a date, shows
    // "Data inválida: '<text>'." and throws EAbort (through MensErro).
    void CheckValidDate();

    // The calendar's seven week-day titles, Sunday first.
    void setWeekDayNames(const QStringList &names);
    // The calendar's seven week-day titles, Sunday first.
    QStringList weekDayNames() const { return mWeekDayNames; }

    // The text colour while the text is a valid date (blue by default).
    void setValidDateColor(const QColor &colour);
    // The text colour while the text is a valid date.
    QColor validDateColor() const { return mValidDateColor; }

    // Opens the calendar drop-down under the field, on the date held or today.
    void showCalendar();
    // The calendar of the drop-down (owned by the field).
    QCalendarWidget *calendar() const { return mCalendar; }
    // True while the calendar drop-down is open.
    bool isCalendarVisible() const;

Q_SIGNALS:
    // The date held changed; invalid when the text no longer reads as a date.
    void dateChanged(const QDate &date);
    // The field lost the focus to another control of the window.
    void exited();

protected:
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void onTextChanged();
    void onDatePicked(const QDate &date);
    void updateTextColour();
    void placeButton();

    QToolButton *mButton = nullptr;
    QFrame *mPopup = nullptr;
    QCalendarWidget *mCalendar = nullptr;
    QStringList mWeekDayNames;
    QColor mValidDateColor = Qt::blue;
    QDate mDate;
};

} // namespace xpl
