#include "support/scripteddialogs.h"
#include "whenmodalopens.h"

#include "host/base/abort.h"
#include "host/ui/dateeditplus.h"

#include <QCalendarWidget>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

using namespace xpl;

class DateEditTest : public QObject
{
    Q_OBJECT

private:
    // A window with the date edit and a second field to move the focus to.
    struct Window
    {
        QWidget window;
        TDateEditPlus *edit = new TDateEditPlus(&window);
        QLineEdit *other = new QLineEdit(&window);

        Window()
        {
            auto *layout = new QVBoxLayout(&window);
            layout->addWidget(edit);
            layout->addWidget(other);
            window.show();
            window.activateWindow();
        }
    };

private Q_SLOTS:
    void typedText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QDate>("date");
        QTest::newRow("empty") << QString() << false << QDate();
        QTest::newRow("plain date") << QStringLiteral("05/03/2024") << true << QDate(2024, 3, 5);
        QTest::newRow("leap day") << QStringLiteral("29/02/2024") << true << QDate(2024, 2, 29);
        QTest::newRow("no such day") << QStringLiteral("29/02/2023") << false << QDate();
        QTest::newRow("half typed") << QStringLiteral("05/03/20") << false << QDate();
        QTest::newRow("letters") << QStringLiteral("amanha") << false << QDate();
        QTest::newRow("month first") << QStringLiteral("12/31/2024") << false << QDate();
    }

    // Whatever the user types stays in the field; only a real date reads as one and turns blue.
    void typedText()
    {
        QFETCH(QString, typed);
        QFETCH(bool, valid);
        QFETCH(QDate, date);
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.edit->setFocus();
        QTest::keyClicks(w.edit, typed);
        QCOMPARE(w.edit->text(), typed);
        QCOMPARE(w.edit->IsDateValid(), valid);
        QCOMPARE(w.edit->GetDate(), date);
        const QColor shown = w.edit->palette().color(QPalette::Active, QPalette::Text);
        QCOMPARE(shown == w.edit->validDateColor(), valid);
    }

    // A typed text that stops being a date changes the text without changing the date twice;
    // a text that is no date (before and after) changes only the text.
    void typingFiresTextAndDateSeparately()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        QSignalSpy texts(w.edit, &QLineEdit::textChanged);
        QSignalSpy dates(w.edit, &TDateEditPlus::dateChanged);
        w.edit->setFocus();

        QTest::keyClicks(w.edit, QStringLiteral("05/03/2024"));
        QCOMPARE(texts.count(), 10);
        QCOMPARE(dates.count(), 1);
        QCOMPARE(dates.takeFirst().at(0).toDate(), QDate(2024, 3, 5));

        QTest::keyClick(w.edit, Qt::Key_Backspace); // "05/03/202": no date any more
        QCOMPARE(dates.count(), 1);
        QVERIFY(!dates.takeFirst().at(0).toDate().isValid());

        texts.clear();
        QTest::keyClick(w.edit, Qt::Key_X); // still no date
        QCOMPARE(texts.count(), 1);
        QCOMPARE(dates.count(), 0);

        QTest::keyClick(w.edit, Qt::Key_Backspace);
        QTest::keyClick(w.edit, Qt::Key_5); // "05/03/2025"
        QCOMPARE(dates.count(), 1);
        QCOMPARE(dates.takeFirst().at(0).toDate(), QDate(2025, 3, 5));

        w.edit->selectAll();
        QTest::keyClick(w.edit, Qt::Key_Delete); // emptied: the date goes back to none
        QVERIFY(w.edit->text().isEmpty());
        QCOMPARE(dates.count(), 1);
        QVERIFY(!dates.takeFirst().at(0).toDate().isValid());
    }

    void setDateAndSetText()
    {
        TDateEditPlus edit;
        QSignalSpy texts(&edit, &QLineEdit::textChanged);
        QSignalSpy dates(&edit, &TDateEditPlus::dateChanged);

        edit.SetDate(QDate(1999, 12, 1));
        QCOMPARE(edit.text(), QStringLiteral("01/12/1999"));
        QCOMPARE(edit.GetDate(), QDate(1999, 12, 1));
        QCOMPARE(texts.count(), 1);
        QCOMPARE(dates.count(), 1);

        // The same date written again by hand is no change of date.
        edit.setText(QStringLiteral("01/12/1999 "));
        QCOMPARE(edit.GetDate(), QDate(1999, 12, 1));
        QCOMPARE(dates.count(), 1);

        edit.setText(QStringLiteral("99/99/9999"));
        QCOMPARE(edit.text(), QStringLiteral("99/99/9999"));
        QCOMPARE(dates.count(), 2);

        // An invalid date empties the field; no date before or after, so no date change.
        edit.SetDate(QDate());
        QVERIFY(edit.text().isEmpty());
        QCOMPARE(dates.count(), 2);
        QCOMPARE(texts.count(), 4);
    }

    void checkValidDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("aborts");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("blank") << QStringLiteral("   ") << false;
        QTest::newRow("valid") << QStringLiteral("31/12/2023") << false;
        QTest::newRow("no such day") << QStringLiteral("31/04/2024") << true;
        QTest::newRow("garbage") << QStringLiteral("ab/cd") << true;
    }

    // An invalid text is reported with its text and ends the action; an empty one passes.
    void checkValidDate()
    {
        QFETCH(QString, text);
        QFETCH(bool, aborts);
        test::ScriptedDialogs dialogs;
        TDateEditPlus edit;
        edit.setText(text);
        bool aborted = false;
        try {
            edit.CheckValidDate();
        } catch (const EAbort &) {
            aborted = true;
        }
        QCOMPARE(aborted, aborts);
        if (aborts) {
            QCOMPARE(dialogs.texts, QStringList{QStringLiteral("Data inválida: '%1'.").arg(text)});
            QCOMPARE(dialogs.shown.front().type, MessageType::Error);
        } else {
            QVERIFY(dialogs.shown.empty());
        }
    }

    // Picking a day in the drop-down writes it and closes the drop-down; opening the drop-down is
    // not leaving the field.
    void calendarPick()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.edit->SetDate(QDate(2024, 3, 5));
        w.edit->setFocus();
        QSignalSpy dates(w.edit, &TDateEditPlus::dateChanged);
        QSignalSpy exits(w.edit, &TDateEditPlus::exited);

        QTest::keyClick(w.edit, Qt::Key_F4);
        QVERIFY(w.edit->isCalendarVisible());
        QCOMPARE(w.edit->calendar()->selectedDate(), QDate(2024, 3, 5));
        QCOMPARE(w.edit->calendar()->firstDayOfWeek(), Qt::Sunday);

        auto *days = w.edit->calendar()->findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview"));
        QVERIFY(days);
        w.edit->calendar()->setSelectedDate(QDate(2024, 3, 20));
        QTest::keyClick(days, Qt::Key_Return);

        QVERIFY(!w.edit->isCalendarVisible());
        QCOMPARE(w.edit->text(), QStringLiteral("20/03/2024"));
        QCOMPARE(dates.count(), 1);
        QCOMPARE(dates.front().at(0).toDate(), QDate(2024, 3, 20));
        QCOMPARE(exits.count(), 0);
    }

    void exitedOnFocusOut()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.edit->setFocus();
        QVERIFY(w.edit->hasFocus());
        QSignalSpy exits(w.edit, &TDateEditPlus::exited);
        QTest::keyClick(w.edit, Qt::Key_Tab);
        QVERIFY(w.other->hasFocus());
        QCOMPARE(exits.count(), 1);
    }

    // The week-day titles are the field's own names, Sunday first, painted in the title row.
    void weekDayTitles()
    {
        TDateEditPlus edit;
        QCOMPARE(edit.weekDayNames().size(), 7);
        QCOMPARE(edit.weekDayNames().front(), QStringLiteral("Domingo"));
        QCOMPARE(edit.weekDayNames().back(), QStringLiteral("Sábado"));
        auto *days = edit.calendar()->findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview"));
        QVERIFY(days);
        QStyleOptionViewItem option;
        option.initFrom(days);
        option.rect = QRect(0, 0, 200, 20);
        // The title cell is wide enough for the longest name ("Segunda", in the second column).
        const QSize hint = days->itemDelegate()->sizeHint(option, days->model()->index(0, 1));
        QVERIFY(hint.width() > option.fontMetrics.horizontalAdvance(QStringLiteral("Segunda")));
    }
};

QTEST_MAIN(DateEditTest)
#include "dateeditplus_test.moc"
