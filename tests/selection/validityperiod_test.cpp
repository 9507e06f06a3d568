// The validity period of the real screen: week numbers and dates follow each other by the rules
// of each side, typed weeks are clamped to the year's weeks, and leaving a date edit checks it.
#include "support/screen/formdriver.h"

#include "host/base/weekcalendar.h"
#include "host/ui/buttonflat.h"
#include "host/ui/dateeditplus.h"
#include "host/ui/spineditplus.h"

#include <QCalendarWidget>
#include <QListWidget>
#include <QRadioButton>

using namespace xpl;
using namespace xpl::test;

namespace {
// The first year from 2020 with the given number of weeks.
int yearWithWeeks(int weeks)
{
    // Searches 2020 to 2059 and gives 0 when no year fits, so the caller checks both results
    // before it builds dates from them.
    for (int year = 2020; year < 2060; ++year) {
        if (WeeksInYear(year) == weeks)
            return year;
    }
    return 0;
}

// One end of the period with its widgets, so that a test can run the same steps on both ends. It
// holds plain pointers to widgets of the open screen and owns none of them.
struct Side
{
    const char *name;
    TSpinEditPlus *spin;
    TDateEditPlus *date;
    QLineEdit *dayName;
    // The third ingredient of a week's date: DataSemana() takes it beside the week and the year to
    // choose which end of the week to return.
    const char *kind;
};

// "I" asks DataSemana() for the first day of the week, the day on which a period starts.
Side initialSide(TfrmExportaListaPr *s)
{
    return {"initial", FormDriver(s).speSemanaIni(), FormDriver(s).depDtInicial(),
            FormDriver(s).edtNmSemInicial(), "I"};
}

// "F" asks DataSemana() for the last day of the week. In a 53-week year, week 53 with "F" gives 31
// December.
Side finalSide(TfrmExportaListaPr *s)
{
    return {"final", FormDriver(s).speSemanaFin(), FormDriver(s).depDtFinal(), FormDriver(s).edtNmSemFinal(),
            "F"};
}

// Types as a user would, key by key, and leaves the focus in the spin edit. The old number is
// selected first so that the new text replaces it. An empty text needs the Backspace, because
// keyClicks() with no characters sends no key and the old number would stay.
void typeWeek(TSpinEditPlus *spin, const QString &text)
{
    focusOn(spin);
    spin->selectAll();
    if (text.isEmpty())
        QTest::keyClick(spin, Qt::Key_Backspace);
    else
        QTest::keyClicks(spin, text);
}

// Puts the selection into the state that a change of period can drop: the radio button for chosen
// lists is on and stLista is not empty. The list is written straight into the selection, so no
// list dialog has to be driven.
void choosePriceList(TfrmExportaListaPr *s)
{
    FormDriver(s).rbtListaLista()->click();
    FormDriver(s).ctx().selection().stLista = QStringLiteral("'1'");
}
} // namespace

class ValidityPeriodTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each case sets a date to fix the year, types a week and compares the spin edit, the date,
    // the day name and the price lists. The checks run while the spin edit still has the focus, so
    // clamping must happen during typing and not on leaving.
    void typedWeekIsClampedToTheYearsWeeks()
    {
        const int short52 = yearWithWeeks(52);
        const int long53 = yearWithWeeks(53);
        QVERIFY(short52 && long53);
        // Ties the two calendar functions together: the last day of a 52-week year must lie in
        // week 52.
        QCOMPARE(NumeroSemana(QDate(short52, 12, 31)), 52);
        struct Case
        {
            bool initial;
            int year;
            const char *typed;
            int week;
        };
        // 60 and 99 lie beyond any year's weeks. 53 is the limit case: it becomes 52 in a 52-week
        // year and stays 53 in a 53-week year. 7 and 52 are in range and must come through
        // unchanged.
        const Case cases[] = {
            {true, short52, "60", 52},  {true, long53, "60", 53},   {true, short52, "53", 52},
            {false, short52, "60", 52}, {false, long53, "99", 53},  {false, long53, "53", 53},
            {true, long53, "7", 7},     {false, short52, "52", 52},
        };
        ScreenFixture fixture;
        TfrmExportaListaPr *s = openActive(fixture);
        QVERIFY(s);
        const FormDriver form(s);
        for (const Case &c : cases) {
            const Side side = c.initial ? initialSide(s) : finalSide(s);
            const QString name = QStringLiteral("%1 side, %2 in %3")
                                     .arg(QLatin1String(side.name), QLatin1String(c.typed))
                                     .arg(c.year);
            // The previous case left the focus in a spin edit; moving it away gives each case the
            // same start.
            focusOn(form.lsbErros());
            // The year for the clamping comes from this date, so it must be set before the week is
            // typed. Mid-June keeps it far from both ends of the year.
            side.date->SetDate(QDate(c.year, 6, 15));
            // Chosen after the date is set, so that the drop checked below comes from the typed
            // week.
            choosePriceList(s);
            typeWeek(side.spin, QString::fromUtf8(c.typed));
            QVERIFY2(side.spin->text() == QString::number(c.week), qPrintable(name + side.spin->text()));
            // Built from the clamped week, not the typed one: 60 typed in a 52-week year must move
            // the date to an end of week 52.
            const QDate expected = DataSemana(c.week, QLatin1String(side.kind), c.year);
            QVERIFY2(side.date->GetDate() == expected, qPrintable(name + side.date->text()));
            QVERIFY2(side.dayName->text() == NomeSemana(expected), qPrintable(name));
            // Dropping the lists has two visible parts: the stored list is emptied and the choice
            // returns to all lists.
            QVERIFY2(form.selection().stLista.isEmpty() && form.rbtTodasLista()->isChecked(),
                     qPrintable(name));
        }
        // The first and last days of a week are a Sunday (or 1 January) and a Saturday (or 31 December).
        QCOMPARE(DataSemana(53, QStringLiteral("F"), long53), QDate(long53, 12, 31));
    }

    void weekOfAnEmptyDateCountsInTheCurrentYear()
    {
        ScreenFixture fixture;
        TfrmExportaListaPr *s = openActive(fixture);
        QVERIFY(s);
        for (const Side &side : {initialSide(s), finalSide(s)}) {
            focusOn(FormDriver(s).lsbErros());
            // With no date there is no year to read, so the expected date below uses the year of
            // today. Week 5 exists in every year, so clamping plays no part.
            side.date->clear();
            typeWeek(side.spin, QStringLiteral("5"));
            QCOMPARE(side.date->GetDate(),
                     DataSemana(5, QLatin1String(side.kind), QDate::currentDate().year()));
        }
    }

    void minusSignIsDiscarded()
    {
        ScreenFixture fixture;
        TfrmExportaListaPr *s = openActive(fixture);
        QVERIFY(s);
        const FormDriver form(s);
        for (TSpinEditPlus *spin : {form.speSemanaIni(), form.speSemanaFin()}) {
            typeWeek(spin, QStringLiteral("12"));
            // The sign is tried before the first digit and after the last one, since a filter
            // could treat the two places differently. The text must stay 12 both times.
            QTest::keyClick(spin, Qt::Key_Home);
            QTest::keyClick(spin, '-');
            QTest::keyClick(spin, Qt::Key_End);
            QTest::keyClick(spin, '-');
            QCOMPARE(spin->text(), QStringLiteral("12"));
        }
    }

    void emptyingAWeekEmptiesItsDateAndDropsThePriceLists()
    {
        ScreenFixture fixture;
        TfrmExportaListaPr *s = openActive(fixture);
        QVERIFY(s);
        const FormDriver form(s);
        for (const Side &side : {initialSide(s), finalSide(s)}) {
            focusOn(form.lsbErros());
            // Starts from a filled date, so that the empty fields below are the result of emptying
            // the week.
            side.date->SetDate(QDate(2026, 12, 18));
            choosePriceList(s);
            typeWeek(side.spin, QString());
            QVERIFY(side.spin->text().isEmpty());
            QVERIFY(side.date->text().isEmpty());
            QVERIFY(side.dayName->text().isEmpty());
            // The button that opens the list choice must be disabled too, not just the stored list
            // emptied.
            QVERIFY(form.selection().stLista.isEmpty() && !form.sbtLista()->isEnabled());
        }
    }

    void weekFollowsATypedDateWhenTheDateEditIsLeft()
    {
        // Initial side: the week empties while the date is typed. Final side: it keeps its number.
        ScreenFixture fixture;
        TfrmExportaListaPr *s = openActive(fixture);
        QVERIFY(s);
        const FormDriver form(s);
        const QDate typed(2027, 3, 10);
        for (const Side &side : {initialSide(s), finalSide(s)}) {
            focusOn(form.lsbErros());
            side.date->SetDate(QDate(2026, 12, 18));
            // Needed for the final side, where setting the date by program leaves the week alone.
            // Both sides then start with the week that belongs to their date.
            side.spin->setValue(NumeroSemana(QDate(2026, 12, 18)));
            const QString before = side.spin->text();
            typeInto(side.date, QStringLiteral("10/03/2027"));
            QCOMPARE(side.date->GetDate(), typed);
            QCOMPARE(side.dayName->text(), NomeSemana(typed));
            // Read before the edit is left: the initial week is already empty, the final one still
            // shows the number of 18 December 2026.
            QCOMPARE(side.spin->text(), side.spin == form.speSemanaIni() ? QString() : before);
            choosePriceList(s); // the final week set on leaving drops it again
            focusOn(form.lsbErros());
            QCOMPARE(side.spin->value(), NumeroSemana(typed));
            // After leaving, the initial side still has its price list and the final side has lost
            // it.
            QCOMPARE(form.selection().stLista.isEmpty(), side.spin == form.speSemanaFin());
            QVERIFY(fixture.dialogs.texts.isEmpty());
        }
    }

    void datePickedInTheCalendarEmptiesTheInitialWeekUntilLeft()
    {
        ScreenFixture fixture;
        TfrmExportaListaPr *s = openActive(fixture);
        QVERIFY(s);
        const FormDriver form(s);
        focusOn(form.depDtInicial());
        form.depDtInicial()->showCalendar();
        QVERIFY(form.depDtInicial()->isCalendarVisible());
        const QDate picked(2027, 2, 3);
        // Emits the calendar's signal directly instead of clicking a day cell, so the test does
        // not depend on the popup's layout.
        Q_EMIT form.depDtInicial()->calendar()->clicked(picked);
        QCOMPARE(form.depDtInicial()->GetDate(), picked);
        QVERIFY(form.speSemanaIni()->text().isEmpty());
        // The focus must still be in the edit, because the week is filled in by leaving it, which
        // is the next step.
        QVERIFY(form.depDtInicial()->hasFocus());
        focusOn(form.lsbErros());
        QCOMPARE(form.speSemanaIni()->value(), NumeroSemana(picked));
    }

    void leavingADateEditChecksIt()
    {
        struct Case
        {
            bool initial;
            const char *typed;
            const char *message; // nullptr: accepted
            // Compared as text, since an empty spin edit has to be told apart from one that holds
            // a number.
            const char *spinAfter;
        };
        // 31 February and month 13 are refused with a message that quotes the typed text, while an
        // empty date is accepted. In none of the cases is there a date to take a week from, so the
        // initial week ends empty and the final one keeps 51.
        const Case cases[] = {
            {true, "31/02/2026", "Data inválida: '31/02/2026'.", ""},
            {false, "31/02/2026", "Data inválida: '31/02/2026'.", "51"},
            {true, "", nullptr, ""},
            {false, "", nullptr, "51"},
            {true, "1/13/2026", "Data inválida: '1/13/2026'.", ""},
        };
        for (const Case &c : cases) {
            // A new screen for each case, because a refused date keeps the focus and its message
            // stays in the recorded dialogs.
            ScreenFixture fixture;
            TfrmExportaListaPr *s = openActive(fixture);
            QVERIFY(s);
            const FormDriver form(s);
            const Side side = c.initial ? initialSide(s) : finalSide(s);
            side.date->SetDate(QDate(2026, 12, 18));
            // Set after the date, so both sides hold 51 before typing starts.
            side.spin->setValue(51);
            typeInto(side.date, QString::fromUtf8(c.typed));
            focusOn(form.lsbErros());
            const QString name = QLatin1String(side.name) + QLatin1Char(' ') + QString::fromUtf8(c.typed);
            if (c.message) {
                // Compares the whole list, so a second message for the same date would fail as
                // well.
                QVERIFY2(fixture.dialogs.texts == QStringList{QString::fromUtf8(c.message)},
                         qPrintable(name));
                QVERIFY2(side.date->hasFocus(), qPrintable(name));
            } else {
                QVERIFY2(fixture.dialogs.texts.isEmpty(), qPrintable(name));
                QVERIFY2(form.lsbErros()->hasFocus(), qPrintable(name));
            }
            QVERIFY2(side.spin->text() == QString::fromUtf8(c.spinAfter),
                     qPrintable(name + side.spin->text()));
        }
    }

    void weekSetByTheProgramMovesNoDate()
    {
        // Only the final side drops the price lists for it.
        ScreenFixture fixture;
        TfrmExportaListaPr *s = openActive(fixture);
        QVERIFY(s);
        const FormDriver form(s);
        focusOn(form.lsbErros());
        for (const Side &side : {initialSide(s), finalSide(s)}) {
            side.date->SetDate(QDate(2026, 12, 18));
            choosePriceList(s);
            // setValue() stands for a change by the program; the same number typed with typeWeek()
            // would move the date.
            side.spin->setValue(10);
            QCOMPARE(side.date->GetDate(), QDate(2026, 12, 18));
            QCOMPARE(form.selection().stLista.isEmpty(), side.spin == form.speSemanaFin());
        }
    }

    void initialDateSetByTheProgramSetsItsWeek()
    {
        ScreenFixture fixture;
        TfrmExportaListaPr *s = openActive(fixture);
        QVERIFY(s);
        const FormDriver form(s);
        focusOn(form.lsbErros());
        form.depDtInicial()->SetDate(QDate(2027, 3, 10));
        QCOMPARE(form.speSemanaIni()->value(), NumeroSemana(QDate(2027, 3, 10)));
        // Clearing counts as setting the date too: the week and the day name must go with it.
        form.depDtInicial()->clear();
        QVERIFY(form.speSemanaIni()->text().isEmpty());
        QVERIFY(form.edtNmSemInicial()->text().isEmpty());
        // The final side differs: its date set by program updates the day name but not the week.
        // 10 March 2027 is a Wednesday, "Quarta" on the screen.
        const QString finalWeek = form.speSemanaFin()->text();
        form.depDtFinal()->SetDate(QDate(2027, 3, 10));
        QCOMPARE(form.speSemanaFin()->text(), finalWeek);
        QCOMPARE(form.edtNmSemFinal()->text(), QStringLiteral("Quarta"));
    }
};

// Supplies main() with the application object that the widgets need. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(ValidityPeriodTest)
#include "validityperiod_test.moc"
