// The region, buyer and price-list selections of the real screen against a real server and
// database: the price-list reset from each trigger, F9, the lookups and what the server got.
#include "support/screen/formdriver.h"

#include "host/base/abort.h"
#include "host/ui/btnpesquisa.h"
#include "host/ui/buttonflat.h"
#include "host/ui/dateeditplus.h"
#include "host/ui/showavi.h"
#include "host/ui/spineditplus.h"

#include <QListWidget>
#include <QRadioButton>
#include <QSet>
#include <functional>

using namespace xpl;
using namespace xpl::test;

namespace {
using Step = std::function<void(TfrmExportaListaPr *, ScriptedDialogs &)>;

// A price-list choice as the user leaves it after a lookup.
void choosePriceList(TfrmExportaListaPr *s)
{
    // The click comes first because choosing "Lista" empties stLista. The key is then written
    // directly, which spares the test a lookup and a call to the server.
    FormDriver(s).rbtListaLista()->click();
    FormDriver(s).ctx().selection().stLista = QStringLiteral("'1'");
}

// A reset shows in three places that must change together: the "all" button is checked, the stored
// keys are gone and the lookup button is disabled. One of them alone does not count.
bool priceListWasReset(TfrmExportaListaPr *s)
{
    return FormDriver(s).rbtTodasLista()->isChecked() && FormDriver(s).selection().stLista.isEmpty() &&
           !FormDriver(s).sbtLista()->isEnabled();
}

// Collects the key of every offered row as a set, so the comparisons in this class do not depend
// on row order. The key is found through keyColumn, which follows the request's own columns.
QSet<QString> keysOf(const LookupRequest &request)
{
    QSet<QString> keys;
    for (const QStringList &row : request.rows)
        keys.insert(row.at(request.keyColumn));
    return keys;
}

QSet<QString> set(std::initializer_list<const char *> keys)
{
    QSet<QString> result;
    for (const char *key : keys)
        result.insert(QString::fromUtf8(key));
    return result;
}
} // namespace

// The tests write a selection through ctx() where a lookup would be beside the point, and read it
// back through selection(). Rows are changed with fixture.exec before the step that has to read
// them.
class SelectionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row runs prepare, then chooses a price list, then runs the trigger, and looks at
    // whether the choice survived. The price list depends on the region, buyer and date filters,
    // so a changed filter makes an earlier choice out of date.
    void priceListResetFollowsEveryFilterChange()
    {
        struct Case
        {
            const char *name;
            // Runs before the price list is chosen. Its own clicks may cause a reset, and this
            // order keeps that from being credited to the trigger.
            Step prepare;
            Step trigger;
            bool resets;
        };
        const Step nothing = [](TfrmExportaListaPr *, ScriptedDialogs &) {};
        // Two outcomes are easy to get wrong: a region lookup resets the price list even when it
        // is cancelled, while clicking a "Todas" that is already checked does not.
        const Case cases[] = {
            {"Todas regions", [](auto *s, auto &) { FormDriver(s).rbtLista()->click(); },
             [](auto *s, auto &) { FormDriver(s).rbtTodas()->click(); }, true},
            {"Lista regions", nothing, [](auto *s, auto &) { FormDriver(s).rbtLista()->click(); }, true},
            {"Todos buyers", [](auto *s, auto &) { FormDriver(s).rbtListaComp()->click(); },
             [](auto *s, auto &) { FormDriver(s).rbtTodosComp()->click(); }, true},
            {"Lista buyers", nothing, [](auto *s, auto &) { FormDriver(s).rbtListaComp()->click(); }, true},
            {"region lookup picked",
             [](auto *s, auto &d) {
                 // "Lista" has to be chosen first, since under "Todas" the lookup button is
                 // disabled and click() on a disabled button does nothing.
                 FormDriver(s).rbtLista()->click();
                 d.picks.push_back(QStringList{QStringLiteral("SUD")});
             },
             [](auto *s, auto &) { FormDriver(s).sbtFilial()->click(); }, true},
            {"region lookup cancelled", [](auto *s, auto &) { FormDriver(s).rbtLista()->click(); },
             [](auto *s, auto &) { FormDriver(s).sbtFilial()->click(); }, true},
            {"buyer lookup picked",
             [](auto *s, auto &d) {
                 FormDriver(s).rbtListaComp()->click();
                 d.picks.push_back(QStringList{QStringLiteral("MSOUZA")});
             },
             [](auto *s, auto &) { FormDriver(s).sbtComprador()->click(); }, true},
            {"initial date typed", nothing,
             [](auto *s, auto &) { typeInto(FormDriver(s).depDtInicial(), QStringLiteral("02/12/2026")); },
             true},
            {"final date set by the program", nothing,
             [](auto *s, auto &) {
                 // Adding a day guarantees that the date differs from the one on the screen,
                 // whatever that is, so there is a real change to react to.
                 FormDriver(s).depDtFinal()->SetDate(FormDriver(s).depDtFinal()->GetDate().addDays(1));
             },
             true},
            {"final week set by the program", nothing,
             [](auto *s, auto &) {
                 // Picks a value that differs from the present one, since setValue with the same
                 // value emits no change: 2 becomes 3, and anything else becomes 2.
                 FormDriver(s).speSemanaFin()->setValue(FormDriver(s).speSemanaFin()->value() == 2 ? 3 : 2);
             },
             true},
            {"initial week typed", nothing,
             [](auto *s, auto &) {
                 // Focus and selectAll make the typed digit replace the old week instead of being
                 // added to its digits.
                 focusOn(FormDriver(s).speSemanaIni());
                 FormDriver(s).speSemanaIni()->selectAll();
                 QTest::keyClicks(FormDriver(s).speSemanaIni(), QStringLiteral("5"));
             },
             true},
            {"initial week set by the program", nothing,
             [](auto *s, auto &) {
                 // The initial week resets the price list when it is typed but not when the
                 // program sets it. The final week above does so even when set by the program, so
                 // the two boxes must not be handled alike.
                 FormDriver(s).speSemanaIni()->setValue(FormDriver(s).speSemanaIni()->value() == 2 ? 3 : 2);
             },
             false},
            {"Todas regions again", nothing, [](auto *s, auto &) { FormDriver(s).rbtTodas()->click(); },
             false},
            {"price-list lookup",
             [](auto *, auto &d) { d.picks.push_back(QStringList{QStringLiteral("8")}); },
             [](auto *s, auto &) { FormDriver(s).sbtLista()->click(); }, false},
        };
        for (const Case &c : cases) {
            ScreenFixture fixture;
            TfrmExportaListaPr *s = openActive(fixture);
            QVERIFY(s);
            const FormDriver form(s);
            c.prepare(s, fixture.dialogs);
            choosePriceList(s);
            // Makes sure there is a choice to lose. Without it, a row expecting a reset could pass
            // because the price list had never been chosen.
            QVERIFY(form.sbtLista()->isEnabled());
            c.trigger(s, fixture.dialogs);
            QVERIFY2(priceListWasReset(s) == c.resets, c.name);
            // Without a reset, "Lista" and its button must both still stand. The keys are left out
            // because the price-list lookup rightly changes them from '1' to '8'.
            if (!c.resets)
                QVERIFY2(form.rbtListaLista()->isChecked() && form.sbtLista()->isEnabled(), c.name);
            QVERIFY2(fixture.dialogs.texts.isEmpty(), c.name);
        }
    }

    void radioPairsSetTheirSelectionAndLookupButton()
    {
        ScreenFixture fixture;
        TfrmExportaListaPr *s = openActive(fixture);
        QVERIFY(s);
        const FormDriver form(s);
        form.rbtLista()->click();
        form.rbtListaComp()->click();
        // Choosing "Lista" empties the string, which means nothing picked yet. That is not the
        // same as "T", expected below for all, and the export check rejects the empty one.
        QVERIFY(form.selection().stRegiao.isEmpty() && form.selection().stComprador.isEmpty());
        QVERIFY(form.sbtFilial()->isEnabled() && form.sbtComprador()->isEnabled());
        form.rbtTodas()->click();
        form.rbtTodosComp()->click();
        QCOMPARE(form.selection().stRegiao, QStringLiteral("T"));
        QCOMPARE(form.selection().stComprador, QStringLiteral("T"));
        QVERIFY(!form.sbtFilial()->isEnabled() && !form.sbtComprador()->isEnabled());

        // "Todas" of the price lists drops a choice; "Lista" again needs a new lookup.
        choosePriceList(s);
        form.rbtTodasLista()->click();
        QVERIFY(form.selection().stLista.isEmpty() && !form.sbtLista()->isEnabled());
        form.rbtListaLista()->click();
        QVERIFY(form.selection().stLista.isEmpty() && form.sbtLista()->isEnabled());
    }

    // Presses F9 in four fields with five modifier combinations each, twenty presses on one
    // screen, so the recorded lookups and queued folders are put in order around every press.
    void f9OpensTheLookupOfItsFieldWithAnyModifier()
    {
        ScreenFixture fixture;
        TfrmExportaListaPr *s = openActive(fixture);
        QVERIFY(s);
        const FormDriver form(s);
        form.rbtLista()->click();
        form.rbtListaComp()->click();
        form.rbtListaLista()->click();
        struct Case
        {
            QWidget *field;
            const char *lookupTitle; // nullptr: the folder dialog
        };
        // A region or buyer lookup resets the price-list pair, so each press starts on "Lista".
        const Case cases[] = {
            {form.rbtLista(), "Região"},
            {form.rbtListaComp(), "Comprador"},
            {form.rbtListaLista(), "Lista de Preços"},
            {form.medDiretorio(), nullptr},
        };
        const Qt::KeyboardModifiers modifiers[] = {Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier,
                                                   Qt::AltModifier,
                                                   Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier};
        for (const Case &c : cases) {
            for (const Qt::KeyboardModifiers modifier : modifiers) {
                // The modifier's hexadecimal value makes the name unique, and the name also goes
                // into the folder. For the folder edit each press therefore expects a new text,
                // and a press without effect would leave the previous one.
                const QString name = c.field->objectName() + QStringLiteral(" modifiers ") +
                                     QString::number(modifier.toInt(), 16);
                // Emptied before each press so that a size of 1 means this press opened exactly
                // one lookup.
                fixture.dialogs.lookups.clear();
                const QString folder = fixture.exportFolder() + QStringLiteral("/") + name;
                fixture.dialogs.folders.push_back(folder);
                // The cast gives null for the folder edit, which needs no click. For the radio
                // buttons the click chooses "Lista" again, and with it the lookup button is
                // enabled.
                if (auto *button = qobject_cast<QRadioButton *>(c.field))
                    button->click();
                focusOn(c.field);
                // No pick is queued, so the lookups opened here end as cancelled.
                QTest::keyClick(c.field, Qt::Key_F9, modifier);
                if (c.lookupTitle) {
                    QVERIFY2(fixture.dialogs.lookups.size() == 1, qPrintable(name));
                    QCOMPARE(fixture.dialogs.lookups.front().title, QString::fromUtf8(c.lookupTitle));
                    // The folder queued for this press was not used. Left in the queue, it would
                    // be the first answer to a later folder dialog and carry the wrong name.
                    fixture.dialogs.folders.clear();
                } else {
                    QVERIFY2(fixture.dialogs.lookups.empty(), qPrintable(name));
                    QCOMPARE(form.medDiretorio()->text(), folder);
                }
            }
        }
        QVERIFY(fixture.dialogs.texts.isEmpty());
    }

    void f9DoesNothingInTheAllButtons()
    {
        ScreenFixture fixture;
        TfrmExportaListaPr *s = openActive(fixture);
        QVERIFY(s);
        const FormDriver form(s);
        // Even with the lookup buttons enabled, the "all" buttons have no shortcut.
        for (QRadioButton *button : {form.rbtTodas(), form.rbtTodosComp(), form.rbtTodasLista()}) {
            // Under the "all" choice the lookup buttons are disabled, and that alone could explain
            // why nothing opens. Enabling them shows that the "all" buttons really do not answer
            // F9.
            form.sbtFilial()->setEnabled(true);
            form.sbtComprador()->setEnabled(true);
            form.sbtLista()->setEnabled(true);
            focusOn(button);
            QTest::keyClick(button, Qt::Key_F9, Qt::ShiftModifier);
            QTest::keyClick(button, Qt::Key_F9);
        }
        QVERIFY(fixture.dialogs.lookups.empty());
        QVERIFY(fixture.dialogs.texts.isEmpty());
    }

    void regionLookupShowsTheTableAndKeepsThePicks()
    {
        ScreenFixture fixture;
        TfrmExportaListaPr *s = openActive(fixture);
        QVERIFY(s);
        const FormDriver form(s);
        form.rbtLista()->click();
        // The picks end up in stRegiao as quoted keys separated by commas, and the second lookup
        // below turns that string back into its preselected keys.
        fixture.dialogs.picks.push_back(QStringList{QStringLiteral("NDE"), QStringLiteral("SUD")});
        form.sbtFilial()->click();
        QCOMPARE(form.selection().stRegiao, QStringLiteral("'NDE','SUD'"));

        // The table is read again at every lookup; the picks come back marked.
        fixture.exec(QStringLiteral("INSERT INTO REGIAO (CDREGIAO, NMREGIAO) VALUES ('ISL', 'Ilhas')"));
        form.sbtFilial()->click(); // cancelled
        QCOMPARE(form.selection().stRegiao, QStringLiteral("'NDE','SUD'"));
        // The last recorded request is the cancelled second one, the only one that can contain the
        // region inserted in between.
        const LookupRequest &request = fixture.dialogs.lookups.back();
        QCOMPARE(request.title, QString::fromUtf8("Região"));
        QCOMPARE(request.emptyText, QString::fromUtf8("Não há região cadastrada."));
        QCOMPARE(request.columns.size(), std::size_t(2));
        QCOMPARE(request.columns[0].label, QString::fromUtf8("Código"));
        QCOMPARE(request.columns[1].label, QStringLiteral("Nome"));
        QCOMPARE(keysOf(request), set({"COE", "ISL", "NDE", "NTE", "SUD", "SUL"}));
        QCOMPARE(request.preselectedKeys, (QStringList{QStringLiteral("NDE"), QStringLiteral("SUD")}));
    }

    void regionLookupOnAnEmptyTableShowsItsEmptyText()
    {
        ScreenFixture fixture;
        // Rows that refer to a region are deleted or set to null first, so nothing points to a
        // region any more when the regions are deleted.
        fixture.exec(QStringLiteral("DELETE FROM PRELISTAREGIAO"));
        fixture.exec(QStringLiteral("UPDATE FILIAL SET CDREGIAO = NULL"));
        fixture.exec(QStringLiteral("DELETE FROM REGIAO"));
        TfrmExportaListaPr *s = openActive(fixture);
        QVERIFY(s);
        const FormDriver form(s);
        form.rbtLista()->click();
        form.sbtFilial()->click();
        // An empty region table still opens the dialog with its own text and shows no message. The
        // buyer lookup behaves differently: it shows a message and opens no dialog.
        QCOMPARE(fixture.dialogs.lookups.size(), std::size_t(1));
        QVERIFY(fixture.dialogs.lookups.front().rows.empty());
        QCOMPARE(fixture.dialogs.lookups.front().emptyText, QString::fromUtf8("Não há região cadastrada."));
        QVERIFY(fixture.dialogs.texts.isEmpty());
    }

    void failedRegionLookupPutsTheFocusOnListaWithoutReset()
    {
        ScreenFixture fixture;
        TfrmExportaListaPr *s = openActive(fixture);
        QVERIFY(s);
        const FormDriver form(s);
        form.rbtLista()->click();
        // A chosen price list makes the missing reset visible. A cancelled region lookup would
        // have dropped it, a failed one must not.
        choosePriceList(s);
        // Renaming the table makes the region query fail on the server side while the connection
        // and the rest of the screen keep working.
        fixture.exec(QStringLiteral("ALTER TABLE REGIAO RENAME TO REGIAO_OLD"));
        // The focus starts somewhere else so that finding it on "Lista" afterwards proves the
        // handler moved it.
        focusOn(form.medDiretorio());
        form.sbtFilial()->click(); // a real click: the failure is reported at the handler boundary
        QCOMPARE(fixture.dialogs.texts.size(), 1);
        // The message has to name the query that failed, not merely report an error.
        QVERIFY(fixture.dialogs.texts.front().contains(QStringLiteral("qryRegiao")));
        QVERIFY(form.rbtLista()->hasFocus());
        QVERIFY(fixture.dialogs.lookups.empty());
        QCOMPARE(form.selection().stLista, QStringLiteral("'1'"));
        QVERIFY(form.rbtListaLista()->isChecked());
    }

    void buyerLookupOnAnEmptyTableShowsTheMessageAndNoDialog()
    {
        ScreenFixture fixture;
        // The order matters: rows that depend on buyers and price lists go first, the buyers
        // themselves last.
        fixture.exec(QStringLiteral("DELETE FROM COLETAPRECO"));
        fixture.exec(QStringLiteral("DELETE FROM PRELISTAREGIAO"));
        fixture.exec(QStringLiteral("DELETE FROM PRELISTA"));
        fixture.exec(QStringLiteral("DELETE FROM COMPRADOR"));
        TfrmExportaListaPr *s = openActive(fixture);
        QVERIFY(s);
        const FormDriver form(s);
        form.rbtListaComp()->click();
        // Written directly, since there is no buyer left to pick. The old key must survive the
        // lookup that finds no rows.
        form.ctx().selection().stComprador = QStringLiteral("'MSOUZA'");
        choosePriceList(s);
        focusOn(form.medDiretorio());
        form.sbtComprador()->click();
        QCOMPARE(fixture.dialogs.texts, QStringList{QString::fromUtf8("Não há comprador cadastrado.")});
        QVERIFY(fixture.dialogs.lookups.empty());
        QCOMPARE(form.selection().stComprador, QStringLiteral("'MSOUZA'"));
        QCOMPARE(form.selection().stLista, QStringLiteral("'1'"));
        // The focus stays where it was, unlike after a failed region lookup, which moves it to the
        // "Lista" button.
        QVERIFY(form.medDiretorio()->hasFocus());
        // The click above ends quietly, while the handler called directly lets its EAbort out.
        // This comes last so that whatever the second call shows cannot disturb the messages
        // compared above.
        QVERIFY_THROWS_EXCEPTION(EAbort, form.sbtCompradorClick());
    }

    void buyerLookupShowsBuyersOnly()
    {
        ScreenFixture fixture;
        TfrmExportaListaPr *s = openActive(fixture);
        QVERIFY(s);
        const FormDriver form(s);
        form.rbtListaComp()->click();
        fixture.dialogs.picks.push_back(QStringList{QStringLiteral("LFERREIRA")});
        form.sbtComprador()->click();
        QCOMPARE(form.selection().stComprador, QStringLiteral("'LFERREIRA'"));
        const LookupRequest &request = fixture.dialogs.lookups.front();
        QCOMPARE(request.title, QStringLiteral("Comprador"));
        QCOMPARE(request.emptyText, QString::fromUtf8("Não há comprador cadastrado."));
        QCOMPARE(request.columns[0].displayWidth, 14);
        // Comparing the complete set fails on an additional key as well as on a missing one.
        QCOMPARE(keysOf(request), set({"ABLIMA", "JARAUJO", "LFERREIRA", "MSOUZA", "PGONCALVES"}));
    }

    // Each row sets the filters, opens the price-list lookup and judges what was sent by the rows
    // that came back. Afterwards the filters must be unchanged and the animation ended.
    void priceListLookupSendsTheFiltersAsTheScreenHoldsThem()
    {
        // The rows offered are what the server found for the six arguments it received.
        struct Case
        {
            const char *name;
            const char *regions; // nullptr: "Todas"
            const char *buyers;  // nullptr: "Todos"
            QSet<QString> lists;
            const char *initialText = "01/12/2026"; // sent as it reads, unchecked
        };
        // The filters narrow each other: south gives 1, 3 and 10, LFERREIRA gives 8 and 10, so
        // both together leave only 10. An empty region string means "Lista" with nothing picked
        // and finds no list, whereas nullptr leaves "Todas" and filters nothing.
        const Case cases[] = {
            {"all", nullptr, nullptr, set({"1", "2", "3", "8", "9", "10"})},
            {"south", "SUL", nullptr, set({"1", "3", "10"})},
            {"one buyer", nullptr, "LFERREIRA", set({"8", "10"})},
            {"south and buyer", "SUL", "LFERREIRA", set({"10"})},
            {"nothing picked", "", nullptr, {}},
            {"no initial date", nullptr, nullptr, set({"1", "2", "3", "4", "5", "8", "9", "10"}), ""},
            {"initial text not a date", nullptr, "PGONCALVES", set({"5", "9"}), "99/99"},
        };
        for (const Case &c : cases) {
            ScreenFixture fixture;
            TfrmExportaListaPr *s = openActive(fixture);
            QVERIFY(s);
            const FormDriver form(s);
            // Set as text and not as a date, because two rows need contents that are no date at
            // all, an empty string and 99/99.
            form.depDtInicial()->setText(QString::fromUtf8(c.initialText));
            form.depDtFinal()->SetDate(QDate(2026, 12, 31));
            if (c.regions) {
                // The click empties the selection, so the key is written after it. The buyer
                // branch below follows the same order.
                form.rbtLista()->click();
                form.ctx().selection().stRegiao = formatKeyListOf(c.regions);
            } else {
                form.ctx().selection().stRegiao = QStringLiteral("'NTE'"); // ignored: the flag says all
            }
            if (c.buyers) {
                form.rbtListaComp()->click();
                form.ctx().selection().stComprador = formatKeyListOf(c.buyers);
            }
            // Kept from before the call so that the values can be compared after it, including the
            // '999'-free case where the flag and the string disagree.
            const QString regionsSent = form.selection().stRegiao;
            const QString buyersSent = form.selection().stComprador;
            // The price list is chosen last because each filter change above would reset it to
            // "Todas" and disable its lookup button.
            form.rbtListaLista()->click();
            // The scripted dialog returns this key without looking at the rows, so the expected
            // '10' holds even in the case where no list is offered.
            fixture.dialogs.picks.push_back(QStringList{QStringLiteral("10")});
            form.sbtLista()->click();
            QVERIFY2(fixture.dialogs.texts.isEmpty(), c.name);
            QVERIFY2(fixture.dialogs.lookups.size() == 1, c.name);
            const LookupRequest &request = fixture.dialogs.lookups.front();
            QVERIFY2(keysOf(request) == c.lists, c.name);
            QCOMPARE(request.title, QString::fromUtf8("Lista de Preços"));
            QCOMPARE(
                request.emptyText,
                QString::fromUtf8(
                    "Não há lista de preços gerada para o filtro de região, data de validade e comprador."));
            QCOMPARE(form.selection().stLista, QStringLiteral("'10'"));
            // The server leaves the selections as they were; no reset follows the lookup.
            QCOMPARE(form.selection().stRegiao, regionsSent);
            QCOMPARE(form.selection().stComprador, buyersSent);
            QVERIFY(form.rbtListaLista()->isChecked());
            QVERIFY(!isShowAviActive());
        }
    }

    void priceListLookupColumnsFollowTheDeclaredFields()
    {
        ScreenFixture fixture;
        TfrmExportaListaPr *s = openActive(fixture);
        QVERIFY(s);
        const FormDriver form(s);
        form.depDtInicial()->SetDate(QDate(2026, 12, 20));
        form.depDtFinal()->SetDate(QDate(2026, 12, 20));
        form.rbtListaLista()->click();
        form.sbtLista()->click();
        // No pick was queued, so the lookup was cancelled, but its request was recorded and can be
        // examined.
        const LookupRequest &request = fixture.dialogs.lookups.front();
        QStringList labels;
        for (const LookupColumn &column : request.columns)
            labels << column.label;
        // The labels are compared in order and as a whole, so a field that gains or loses its
        // label, or moves, fails here. The key column is then located by field name and not by
        // position.
        QCOMPARE(labels,
                 QString::fromUtf8("Nº da Lista|Observação|Validade Inicial|Validade Final|Data|Operador|"
                                   "Nome do Operador")
                     .split(QLatin1Char('|')));
        QCOMPARE(request.columns[request.keyColumn].field, QStringLiteral("NRSEQPRELIST"));
        QCOMPARE(form.selection().stLista, QString()); // cancelled: unchanged
    }

    // A successful lookup comes first to set up a choice and loaded rows. The server is then
    // stopped, and the second lookup must leave both as they were.
    void failedPriceListCallKeepsTheChoiceAndStopsTheAnimation()
    {
        ScreenFixture fixture;
        TfrmExportaListaPr *s = openActive(fixture);
        QVERIFY(s);
        const FormDriver form(s);
        form.depDtInicial()->SetDate(QDate(2026, 12, 1));
        form.depDtFinal()->SetDate(QDate(2026, 12, 31));
        form.rbtListaLista()->click();
        fixture.dialogs.picks.push_back(QStringList{QStringLiteral("8")});
        form.sbtLista()->click();
        QCOMPARE(form.selection().stLista, QStringLiteral("'8'"));
        const int rows = s->lookups().priceLists().recordCount();
        // The same December range with all filters open finds lists 1, 2, 3, 8, 9 and 10 in the
        // test above, hence six.
        QCOMPARE(rows, 6);

        fixture.server().stop();
        form.sbtLista()->click();
        QCOMPARE(fixture.dialogs.texts.size(), 1);
        // The one lookup counted here is the successful one from before the stop.
        QCOMPARE(fixture.dialogs.lookups.size(), std::size_t(1)); // no second dialog
        QVERIFY(!isShowAviActive());
        QCOMPARE(form.selection().stLista, QStringLiteral("'8'"));
        // The rows loaded earlier stay in the data set, so a failed call neither empties it nor
        // replaces part of it.
        QCOMPARE(s->lookups().priceLists().recordCount(), rows);
        QCOMPARE(form.selection().stRegiao, QStringLiteral("T"));
    }

private:
    // Builds the stored form for one key: SUL becomes 'SUL' in quotes, and an empty text stays
    // empty, which stands for nothing picked. The key must not be null, as its first character is
    // read, so callers test for nullptr first. Being outside the slots section, it is not run as a
    // test.
    static QString formatKeyListOf(const char *key)
    {
        return *key ? QStringLiteral("'%1'").arg(QString::fromUtf8(key)) : QString();
    }
};

// Supplies the main function and the QApplication for the widgets. The .moc include below is
// required because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(SelectionTest)
#include "selection_test.moc"
