/*
 * A date field with a drop-down calendar in which the text is the source of the value. Typing,
 * SetDate and a day picked in the calendar all change the text; the change is then parsed again,
 * recoloured and announced by dateChanged if the date differs. Text that does not parse is allowed
 * while typing and stands for a null date, with CheckValidDate as the explicit test. Focus reasons
 * tie the parts together: moves between field and popup carry the popup reason, so they do not
 * count as leaving the field.
 */
#include "host/ui/dateeditplus.h"

#include "host/base/abort.h"
#include "platform/core/formatsettings.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QCalendarWidget>
#include <QFocusEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace xpl {

namespace {
// Paints the calendar's week-day title row with the field's own names (the calendar itself only
// knows the locale's names) and leaves every day cell to the calendar's delegate.
class WeekDayTitleDelegate : public QAbstractItemDelegate
{
public:
    // Neither the day delegate nor the name list is owned, and both must outlive the painting. The
    // list is read through its pointer, so changed names appear at the next repaint.
    WeekDayTitleDelegate(QCalendarWidget *calendar, QAbstractItemDelegate *days, const QStringList *names)
        : QAbstractItemDelegate(calendar), mCalendar(calendar), mDays(days), mNames(names)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (!isTitle(index)) {
            mDays->paint(painter, option, index);
            return;
        }
        painter->save();
        // Background, font and text colour come from the calendar's model where it supplies them,
        // so its header format still applies; the option's palette is the fallback.
        const QVariant background = index.data(Qt::BackgroundRole);
        painter->fillRect(option.rect, background.canConvert<QBrush>() ? background.value<QBrush>()
                                                                       : option.palette.button());
        const QVariant font = index.data(Qt::FontRole);
        if (font.canConvert<QFont>())
            painter->setFont(font.value<QFont>());
        const QVariant foreground = index.data(Qt::ForegroundRole);
        painter->setPen(foreground.canConvert<QBrush>() ? foreground.value<QBrush>().color()
                                                        : option.palette.color(QPalette::Text));
        const QString name = painter->fontMetrics().elidedText(titleFor(index.column()), Qt::ElideRight,
                                                               option.rect.width() - 2);
        painter->drawText(option.rect, Qt::AlignCenter, name);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = mDays->sizeHint(option, index);
        if (isTitle(index))
            size.setWidth(
                qMax(size.width(), option.fontMetrics.horizontalAdvance(titleFor(index.column())) + 6));
        return size;
    }

private:
    bool isTitle(const QModelIndex &index) const
    {
        // Row 0 holds titles only while the horizontal header is shown; otherwise it is a row of
        // days.
        return index.row() == 0 && mCalendar->horizontalHeaderFormat() != QCalendarWidget::NoHorizontalHeader;
    }

    // The week-day names start on Sunday; the columns start on the calendar's first day.
    QString titleFor(int column) const
    {
        // With Monday (1) as first day, column 0 gives day 1 and name index 1, and column 6 gives
        // day 7 and index 0, the Sunday name.
        const int firstDay = static_cast<int>(mCalendar->firstDayOfWeek()); // Monday 1 .. Sunday 7
        const int dayOfWeek = (firstDay - 1 + column) % 7 + 1;
        const int fromSunday = dayOfWeek % 7;
        // A list of fewer than seven names leaves the remaining titles blank.
        return fromSunday < mNames->size() ? mNames->at(fromSunday) : QString();
    }

    QCalendarWidget *mCalendar;
    QAbstractItemDelegate *mDays;
    const QStringList *mNames;
};
} // namespace

TDateEditPlus::TDateEditPlus(QWidget *parent) : QLineEdit(parent)
{
    mWeekDayNames = {QStringLiteral("Domingo"), QStringLiteral("Segunda"), QStringLiteral("Terça"),
                     QStringLiteral("Quarta"),  QStringLiteral("Quinta"),  QStringLiteral("Sexta"),
                     QStringLiteral("Sábado")};

    mButton = new QToolButton(this);
    mButton->setArrowType(Qt::DownArrow);
    // A click on the arrow leaves the focus in the field, so it causes no exited signal.
    mButton->setFocusPolicy(Qt::NoFocus);
    mButton->setCursor(Qt::ArrowCursor);
    mButton->setAutoRaise(true);
    mButton->setToolTip(QStringLiteral("Calendário"));
    connect(mButton, &QToolButton::clicked, this, &TDateEditPlus::showCalendar);

    // A Qt::Popup window closes by itself on a click outside it; as a child of the field it is
    // destroyed with it.
    mPopup = new QFrame(this, Qt::Popup);
    mPopup->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(mPopup);
    layout->setContentsMargins(1, 1, 1, 1);
    mCalendar = new QCalendarWidget(mPopup);
    mCalendar->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    mCalendar->setFirstDayOfWeek(Qt::Sunday);
    mCalendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    mCalendar->setGridVisible(true);
    layout->addWidget(mCalendar);
    // The view is found by the object name Qt gives it internally. If the search fails, the
    // calendar simply keeps its own titles.
    if (auto *days = mCalendar->findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview")))
        days->setItemDelegate(new WeekDayTitleDelegate(mCalendar, days->itemDelegate(), &mWeekDayNames));
    // A single pick can raise both signals; the second call sets the same text, which emits no
    // further textChanged.
    connect(mCalendar, &QCalendarWidget::clicked, this, &TDateEditPlus::onDatePicked);
    connect(mCalendar, &QCalendarWidget::activated, this, &TDateEditPlus::onDatePicked);

    connect(this, &QLineEdit::textChanged, this, &TDateEditPlus::onTextChanged);
    placeButton();
}

QDate TDateEditPlus::GetDate() const
{
    return FormatSettings::current().parseDate(text()).value_or(QDate());
}

void TDateEditPlus::SetDate(const QDate &date)
{
    setText(FormatSettings::current().formatDate(date));
}

bool TDateEditPlus::IsDateValid() const
{
    return FormatSettings::current().parseDate(text()).has_value();
}

void TDateEditPlus::CheckValidDate()
{
    // Blank text passes, so the field may be left empty.
    if (text().trimmed().isEmpty() || IsDateValid())
        return;
    MensErro(QStringLiteral("Data inválida: '%1'.").arg(text()), true);
}

void TDateEditPlus::setWeekDayNames(const QStringList &names)
{
    mWeekDayNames = names;
    mCalendar->update();
}

void TDateEditPlus::setValidDateColor(const QColor &colour)
{
    mValidDateColor = colour;
    updateTextColour();
}

void TDateEditPlus::showCalendar()
{
    if (isReadOnly() || !isEnabled())
        return;
    const QDate held = GetDate();
    // Without a usable date the calendar opens on today, but the text stays untouched until a day
    // is picked.
    mCalendar->setSelectedDate(held.isValid() ? held : QDate::currentDate());

    // The longest title decides the column width, so every name fits.
    int widest = 0;
    for (const QString &name : std::as_const(mWeekDayNames))
        widest = qMax(widest, mCalendar->fontMetrics().horizontalAdvance(name));
    // Seven equal columns with 8 pixels to spare: a widest name of 50 gives 7 * 58 = 406.
    mCalendar->setMinimumWidth(7 * (widest + 8));
    mPopup->adjustSize();

    QPoint where = mapToGlobal(QPoint(0, height()));
    if (const QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // Below the field if it fits, otherwise above. A field at y 1000, 24 high, with a popup of
        // 200 and a screen bottom of 1079: 1224 is too low, so the popup goes to 800. The inner
        // qMax keeps the horizontal range valid when the popup is wider than the screen, which
        // then aligns it left.
        if (where.y() + mPopup->height() > area.bottom())
            where.setY(mapToGlobal(QPoint(0, 0)).y() - mPopup->height());
        where.setX(qBound(area.left(), where.x(), qMax(area.left(), area.right() - mPopup->width())));
    }
    mPopup->move(where);
    mPopup->show();
    mCalendar->setFocus(Qt::PopupFocusReason);
}

bool TDateEditPlus::isCalendarVisible() const
{
    return mPopup->isVisible();
}

void TDateEditPlus::focusOutEvent(QFocusEvent *event)
{
    // The base class goes first, so an editingFinished it emits comes before exited.
    QLineEdit::focusOutEvent(event);
    // Opening the calendar or switching to another window (a message box included) is not
    // leaving the field.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        Q_EMIT exited();
}

void TDateEditPlus::keyPressEvent(QKeyEvent *event)
{
    const bool dropDown = event->key() == Qt::Key_F4 ||
                          (event->key() == Qt::Key_Down && event->modifiers().testFlag(Qt::AltModifier));
    if (dropDown) {
        showCalendar();
        // The key is consumed here and does not reach the line edit.
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TDateEditPlus::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    placeButton();
}

void TDateEditPlus::onTextChanged()
{
    updateTextColour();
    const QDate date = GetDate();
    // Going from one unparsable text to another compares null with null, so no signal is sent.
    if (date == mDate)
        return;
    // Stored before the signal, so a slot that changes the text again is compared with the new
    // date.
    mDate = date;
    Q_EMIT dateChanged(mDate);
}

void TDateEditPlus::onDatePicked(const QDate &date)
{
    mPopup->hide();
    SetDate(date);
    // The popup reason marks this as a return from the calendar, not a fresh entry by Tab or
    // mouse.
    setFocus(Qt::PopupFocusReason);
}

void TDateEditPlus::updateTextColour()
{
    QPalette pal = palette();
    // Taken from the application's palette because the field's own may already carry the
    // valid-date colour.
    const QColor normal = QApplication::palette(this).color(QPalette::Active, QPalette::Text);
    const QColor wanted = IsDateValid() ? mValidDateColor : normal;
    // Spares a palette change on keystrokes that leave the colour as it was.
    if (pal.color(QPalette::Active, QPalette::Text) == wanted)
        return;
    // Disabled fields keep the style's greyed text.
    pal.setColor(QPalette::Active, QPalette::Text, wanted);
    pal.setColor(QPalette::Inactive, QPalette::Text, wanted);
    setPalette(pal);
}

void TDateEditPlus::placeButton()
{
    // Height 30 with a frame of 2 gives a button 26 high and 18 wide, the upper limit. The right
    // text margin takes the same width, so text does not run under the button.
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    const int side = qMax(0, height() - 2 * frame);
    const int width = qMin(side, 18);
    mButton->setGeometry(this->width() - frame - width, frame, width, side);
    setTextMargins(0, 0, width, 0);
}

} // namespace xpl
