// The export command on a recording screen with a real application server, the demo database
// and the template table: what reaches U400.dbf (read back by dbfread), the error list, the
// result dialogs and the state the screen is left in. (What the form shows of it:
// tests/screen/exportbutton_test.cpp.)
#include "engine/export/exportcommand.h"
#include "host/base/abort.h"
#include "platform/sql/databaselease.h"
#include "support/dbfread.h"
#include "support/enginefixture.h"
#include "support/exportdialogs.h"
#include "support/files.h"

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSqlQuery>
#include <QTest>
#include <algorithm>
#include <memory>

using namespace xpl;
using namespace xpl::test;

namespace {

// The parameter ends up in the SISTEMA line of EXPORTA.CFG, which is how the tests see that it was
// used.
DemoWorld::Options worldWith(const QString &idSisDos)
{
    DemoWorld::Options options;
    options.idSisDos = idSisDos;
    return options;
}

} // namespace

// Each test slot builds its own EngineFixture, changes the demo data by SQL where it needs to,
// sets the screen up with openFor and runs the command through clickExport. It then checks the
// dialogs, the screen and the files in the export folder. Qt Test runs a slot once for each row of
// the function with the same name plus _data.
class ExportCommandTest : public QObject
{
    Q_OBJECT

private:
    // Opens the screen on December 2026, the given price lists and the fixture's export folder.
    static RecordingScreen *openFor(EngineFixture &fixture, const QString &lists,
                                    QDate initial = QDate(2026, 12, 1), QDate final = QDate(2026, 12, 31))
    {
        fixture.activate();
        RecordingScreen *screen = &fixture.screen;
        screen->initialDate = initial;
        screen->finalDate = final;
        // The filter has two halves, the flag on the screen and the quoted keys in the selection,
        // such as '1','8'. Without lists neither is set, and period and branch alone decide what
        // is exported.
        if (!lists.isEmpty()) {
            screen->priceListList = true;
            fixture.ctx.selection().stLista = lists;
        }
        screen->folder = fixture.exportFolder();
        return screen;
    }

    // The export button: the command, its failure passed on to a boundary that shows what is no
    // abort (already shown), as the form's handler guard does.
    static void clickExport(EngineFixture &fixture)
    {
        // The command does not throw its failure but keeps it in the result, so its own work is
        // over before rethrowFailure raises the error here.
        const ExportResult result = ExportCommand(fixture.ctx);
        try {
            result.rethrowFailure();
        } catch (const EAbort &) {
        } catch (const std::exception &error) {
            // Goes through the same dialog service as the command's own messages, so a failure
            // shows up as one more entry after the question, and the tests count on that.
            DialogService::instance().message(exceptionText(error), MessageType::Error, MessageButton::Ok, 0);
        }
    }

    // The progress area and wait panel at rest, the output table closed.
    static void verifyAtRest(EngineFixture &fixture)
    {
        // A failed QCOMPARE in a helper returns from the helper only. The calling test goes on,
        // but Qt Test has already marked it as failed.
        QCOMPARE(fixture.screen.progress, 0);
        QCOMPARE(fixture.screen.status, QString());
        QVERIFY(!fixture.screen.waitPanelVisible);
        QVERIFY(!fixture.ctx.outputTable().isOpen());
    }

    static QString table(EngineFixture &fixture)
    {
        return fixture.exportFolder() + QStringLiteral("/U400.dbf");
    }
    // EXPORTA.CFG marks a complete export: the tests expect it when every price was accepted, and
    // expect it to be missing after rejected rows, an empty reply, a refusal or a failure.
    static QString config(EngineFixture &fixture)
    {
        return fixture.exportFolder() + QStringLiteral("/EXPORTA.CFG");
    }

private Q_SLOTS:
    void goodExportWritesEveryPrice()
    {
        EngineFixture fixture;
        // List 8 has two prices whose terms have no DOS code. Without this mapping they would be
        // rejected, and the counts and the success message below would not hold.
        mapEveryPaymentTerm(fixture);
        // A brand code with accents goes through the table's code page.
        fixture.exec(u("UPDATE PRODUTO SET CDMARCA = 'AÇÃO-1' WHERE CDPRODUTO = '00001001'"));
        ScreenStateDialogs dialogs(fixture.dialogs);
        RecordingScreen *screen = openFor(fixture, QStringLiteral("'1','8'"));
        QVERIFY(screen);
        // From here on each dialog is stored together with the state of the screen at that moment.
        // This is how the progress of 80 can be seen although it is back at 0 when the command
        // returns.
        dialogs.watch(screen);
        // What the screen shows while the rows go in.
        struct
        {
            // The starting values are wrong on purpose: if no row were inserted, the panel would
            // still count as visible and the maximum would be -1, so the checks below would fail.
            int inserts = 0;
            QString status;
            bool waitPanelVisible = true;
            int maximum = -1;
        } loop;
        fixture.ctx.outputTable().setAfterInsert([&] {
            // Only the first insert takes the sample: by then the wait panel must be gone and the
            // maximum known. The later inserts just count.
            if (loop.inserts++ == 0) {
                loop.status = screen->status;
                loop.waitPanelVisible = screen->waitPanelVisible;
                loop.maximum = screen->progressMaximum;
            }
            // The hook has to step the progress itself; the result dialog must then find exactly
            // one step per row.
            fixture.screen.setProgressPosition(fixture.screen.progress + 1);
        });
        clickExport(fixture);

        // 34 prices in each of two regions and 12 in one: 2 * 34 + 12 = 80.
        QCOMPARE(loop.inserts, 80);
        QCOMPARE(loop.status, u("Exportando Lista de Preços..."));
        QVERIFY(!loop.waitPanelVisible);
        QCOMPARE(loop.maximum, 80);
        // List 1: 34 prices in SUD and SUL; list 8: 12 prices in SUD.
        QCOMPARE(dialogs.shown.size(), std::size_t(2));
        QCOMPARE(dialogs.shown[0].text, u(confirm));
        QCOMPARE(dialogs.shown[1].text, u(done));
        QCOMPARE(dialogs.shown[1].type, MessageType::Confirmation);
        QCOMPARE(dialogs.shown[1].buttons, MessageButtons(MessageButton::Ok));
        // Still full while the result is shown. verifyAtRest then finds 0, so the reset comes
        // after the dialog is closed.
        QCOMPARE(dialogs.shown[1].progress, 80);
        QCOMPARE(dialogs.shown[1].progressMaximum, 80);
        QVERIFY(!dialogs.shown[1].waitPanelVisible);
        verifyAtRest(fixture);
        QCOMPARE(static_cast<int>(screen->errorLines.size()), 0);
        const QByteArray written = contents(config(fixture));
        // The lines end in CR LF on every platform, so the file is compared as raw bytes.
        QVERIFY2(written.contains("SISTEMA=2\r\n") && written.contains("FILIAL=0003\r\n"),
                 written.constData());
        QCOMPARE(dialogs.shown[0].type, MessageType::Confirmation);

        const QJsonObject dbf = readDbf(table(fixture));
        QCOMPARE(dbf.value(QStringLiteral("headerCount")).toInt(), 80);
        // The output starts as a copy of the template, and writing the rows must not change the
        // field list.
        QCOMPARE(dbf.value(QStringLiteral("fields")).toArray(),
                 readDbf(fixture.templateFolder() + QStringLiteral("/U400.dbf"))
                     .value(QStringLiteral("fields"))
                     .toArray());
        const QJsonArray records = dbf.value(QStringLiteral("records")).toArray();
        QCOMPARE(records.size(), 80);
        // Ordered by region, list and price: the first is price 1 of list 1 in SUD.
        const QJsonObject first = records.first().toObject();
        QCOMPARE(first.value(QStringLiteral("REGIONAL")).toString(), QStringLiteral("SUD"));
        QCOMPARE(first.value(QStringLiteral("CGCFORNE")).toString(), QStringLiteral("23456789000195"));
        // The accents survive the way into the table's code page and back through the reader, so
        // both sides agree on the encoding.
        QCOMPARE(first.value(QStringLiteral("CODIMARC")).toString(), u("AÇÃO-1"));
        QCOMPARE(first.value(QStringLiteral("PRECUNIT")).toDouble(), 44.4732);
        // A missing price has to stay empty: a 0 would read as a price of zero.
        QVERIFY(first.value(QStringLiteral("PRECECON")).isNull()); // no economic price
        QCOMPARE(first.value(QStringLiteral("IVALIDAD")).toString(), QStringLiteral("2026-12-01"));
        QCOMPARE(first.value(QStringLiteral("CNDPGTO3")).toString(), QStringLiteral("014"));
        // Price 2 of list 1 in SUL: the region's own validity, both prices, two terms.
        bool found = false;
        // The loop does not stop at the first match, so if several records had this key, all of
        // them would have to hold these values.
        for (const QJsonValue &value : records) {
            const QJsonObject r = value.toObject();
            // No single field identifies the price: the same product can appear for other regions
            // and suppliers, so all three have to match.
            if (r.value(QStringLiteral("REGIONAL")).toString() != QLatin1String("SUL") ||
                r.value(QStringLiteral("CGCFORNE")).toString() != QLatin1String("34567890000130") ||
                r.value(QStringLiteral("CODIGENE")).toString() != QLatin1String("00001001"))
                continue;
            found = true;
            QCOMPARE(r.value(QStringLiteral("IVALIDAD")).toString(), QStringLiteral("2026-12-05"));
            QCOMPARE(r.value(QStringLiteral("VALIDADE")).toString(), QStringLiteral("2026-12-31"));
            QCOMPARE(r.value(QStringLiteral("DTULTATU")).toString(), QStringLiteral("2026-11-05"));
            QCOMPARE(r.value(QStringLiteral("PRECUNIT")).toDouble(), 36.6368);
            QCOMPARE(r.value(QStringLiteral("PRECECON")).toDouble(), 35.8578);
            QCOMPARE(r.value(QStringLiteral("PERCREDU")).toDouble(), 61.11);
            QCOMPARE(r.value(QStringLiteral("PERCICMS")).toDouble(), 7.0);
            QCOMPARE(r.value(QStringLiteral("PESSOAFJ")).toString(), QStringLiteral("J"));
            QCOMPARE(r.value(QStringLiteral("TIPOFRET")).toString(), QStringLiteral("C"));
            QCOMPARE(r.value(QStringLiteral("CNDPGTO1")).toString(), QStringLiteral("036"));
            QCOMPARE(r.value(QStringLiteral("CNDPGTO2")).toString(), QStringLiteral("039"));
            // The price has two terms, so the third field must be blank and not keep a value from
            // a record written before it.
            QCOMPARE(r.value(QStringLiteral("CNDPGTO3")).toString(), QString());
            // The fields of the regional export stay blank in a direct export.
            QCOMPARE(r.value(QStringLiteral("CODICOMP")).toString(), QString());
        }
        // Without this the test would pass when no record matches, as none of the checks in the
        // loop would have run.
        QVERIFY(found);
    }

    void everyParameterButThreeExportsDirectly_data()
    {
        QTest::addColumn<QString>("idSisDos");
        // Parameter 3 is left out because it does not lead to the direct export tested here.
        QTest::newRow("1") << QStringLiteral("1");
        QTest::newRow("2") << QStringLiteral("2");
        QTest::newRow("9") << QStringLiteral("9");
    }

    void everyParameterButThreeExportsDirectly()
    {
        QFETCH(QString, idSisDos);
        EngineFixture fixture(worldWith(idSisDos));
        mapEveryPaymentTerm(fixture);
        ScreenStateDialogs dialogs(fixture.dialogs);
        RecordingScreen *screen = openFor(fixture, QStringLiteral("'8'"));
        QVERIFY(screen);
        clickExport(fixture);
        QCOMPARE(dialogs.shown.back().text, u(done));
        // All 12 prices of list 8 arrive whatever the parameter is; only the SISTEMA line differs
        // between the rows.
        QCOMPARE(readDbf(table(fixture)).value(QStringLiteral("headerCount")).toInt(), 12);
        QVERIFY(contents(config(fixture)).contains("SISTEMA=" + idSisDos.toLatin1() + "\r\n"));
    }

    void rejectedPricesAreListed_data()
    {
        QTest::addColumn<QString>("lists");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("prices");
        // Holds the numbers of the prices expected in the error list, in the order in which the
        // export meets them.
        QTest::addColumn<QList<int>>("rejected");
        // List 8: prices 159 to 170 in SUD, 162 and 166 with terms without a DOS code.
        QTest::newRow("some") << QStringLiteral("'8'") << QString() << 12 << QList<int>{162, 166};
        // Term 0007 has no DOS code either. Put into the sixth term of each price in the list, it
        // rejects all 12, so one term without a code is enough to lose the whole row.
        QTest::newRow("all") << QStringLiteral("'8'")
                             << QStringLiteral(
                                    "UPDATE COLETAPRECO SET CDFORMAPGTO6 = '0007' WHERE NRSEQPRELIST = 8")
                             << 12 << QList<int>{159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170};
    }

    void rejectedPricesAreListed()
    {
        QFETCH(QString, lists);
        QFETCH(QString, setup);
        QFETCH(int, prices);
        QFETCH(QList<int>, rejected);
        EngineFixture fixture;
        if (!setup.isEmpty())
            fixture.exec(setup);
        ScreenStateDialogs dialogs(fixture.dialogs);
        RecordingScreen *screen = openFor(fixture, lists);
        QVERIFY(screen);
        dialogs.watch(screen);
        // A line left from an earlier run must be gone afterwards: the comparison below covers the
        // whole list, and this text is not in it.
        screen->errorLines.append(QStringLiteral("linha de uma exportação anterior"));
        clickExport(fixture);

        QCOMPARE(dialogs.shown.back().text, u(doneWithErrors));
        QCOMPARE(dialogs.shown.back().type, MessageType::Confirmation);
        QCOMPARE(dialogs.shown.back().buttons, MessageButtons(MessageButton::Ok));
        // Every price was inserted once, posted or not.
        QCOMPARE(dialogs.shown.back().progress, prices);
        verifyAtRest(fixture);
        // The table is written but not complete, so the marker must not appear.
        QVERIFY(!QFile::exists(config(fixture)));

        QStringList expected;
        // Each rejected price takes three lines: its number with the names, the reason, and a line
        // with one blank as a separator. Two rejections give 6 lines, twelve give 36.
        for (int collection : rejected) {
            expected << QStringLiteral("Coleta%1  /  ").arg(collection) + names(collection)
                     << u("      Relacionamento de formas de pagamento DOS/Windows não encontrado.")
                     << QStringLiteral(" ");
        }
        QStringList shown;
        for (int i = 0; i < static_cast<int>(screen->errorLines.size()); ++i)
            shown << screen->errorLines.at(i);
        QCOMPARE(shown, expected);
        // The last line is left selected: index 5 for "some", 35 for "all".
        QCOMPARE(screen->selectedErrorLine, static_cast<int>(screen->errorLines.size()) - 1);

        const QJsonObject dbf = readDbf(table(fixture));
        // 12 - 2 = 10 records in the first case, 12 - 12 = 0 in the second.
        QCOMPARE(dbf.value(QStringLiteral("headerCount")).toInt(), prices - int(rejected.size()));
        // A rejected row is dropped before it is posted; it is not written first and then marked
        // as deleted.
        QCOMPARE(dbf.value(QStringLiteral("deleted")).toInt(), 0);
    }

    void emptyReplyEndsWithNothingToExport_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QDate>("initial");
        QTest::addColumn<QDate>("final");
        // Three different causes, the period, the ownership of the lists and the missing branch,
        // must all end in the same message and not in a failure.
        QTest::newRow("period without lists") << QString() << QDate(2030, 1, 1) << QDate(2030, 1, 31);
        QTest::newRow("central branch owning no list")
            << QStringLiteral("UPDATE FILIAL SET CDFILCENTCMP = '0002' WHERE CDFILIAL = '0003'")
            << QDate(2026, 12, 1) << QDate(2026, 12, 31);
        QTest::newRow("user's branch not in the branch table")
            << QStringLiteral("DELETE FROM FILIAL WHERE CDFILIAL = '0003'") << QDate(2026, 12, 1)
            << QDate(2026, 12, 31);
    }

    void emptyReplyEndsWithNothingToExport()
    {
        QFETCH(QString, setup);
        QFETCH(QDate, initial);
        QFETCH(QDate, final);
        EngineFixture fixture;
        if (!setup.isEmpty())
            fixture.exec(setup);
        ScreenStateDialogs dialogs(fixture.dialogs);
        RecordingScreen *screen = openFor(fixture, {}, initial, final);
        QVERIFY(screen);
        clickExport(fixture);

        // The question comes first, as the reply is known only after it has been answered.
        QCOMPARE(dialogs.shown.size(), std::size_t(2));
        QCOMPARE(dialogs.shown.back().text, u(nothing));
        QCOMPARE(dialogs.shown.back().type, MessageType::Error);
        verifyAtRest(fixture);
        QVERIFY(!QFile::exists(config(fixture)));
        // The fresh template copy stays.
        QCOMPARE(contents(table(fixture)), contents(fixture.templateFolder() + QStringLiteral("/U400.dbf")));
    }

    void declinedConfirmationTouchesNothing()
    {
        EngineFixture fixture;
        ScreenStateDialogs dialogs(fixture.dialogs);
        RecordingScreen *screen = openFor(fixture, QStringLiteral("'8'"));
        QVERIFY(screen);
        QFile old(table(fixture));
        QVERIFY(old.open(QIODevice::WriteOnly));
        // This text is no valid table. It only has to be the same afterwards, which shows that the
        // template is not copied before the question is answered.
        old.write("tabela de uma exportação anterior");
        old.close();
        const QByteArray before = contents(table(fixture));
        screen->errorLines.append(QStringLiteral("linha anterior"));
        // Progress other than zero, and a line in the error list, so that a reset made too early
        // would show.
        screen->setProgressMaximum(10);
        screen->setProgressPosition(7);
        // The answer is queued before the click because the dialog takes it while the command
        // runs. The other tests queue none, and their export goes ahead.
        fixture.dialogs.answers.push_back(ModalResult::No);
        clickExport(fixture);

        QCOMPARE(dialogs.shown.size(), std::size_t(1));
        QCOMPARE(dialogs.shown[0].text, u(confirm));
        QCOMPARE(dialogs.shown[0].buttons, MessageButton::Yes | MessageButton::No);
        QCOMPARE(contents(table(fixture)), before);
        // The earlier line is still there: the list is cleared only once the user has agreed.
        QCOMPARE(static_cast<int>(screen->errorLines.size()), 1);
        QCOMPARE(screen->progress, 7);
        QVERIFY(!QFile::exists(config(fixture)));
        QVERIFY(!screen->waitPanelVisible);
        // The folder check ran before the question and remembered the folder.
        DatabaseLease lease{QString()}; // the host opens its connection per use
        // The query works on the connection held by the lease, so it is declared after the lease
        // and destroyed before it.
        QSqlQuery remembered(lease.database());
        QVERIFY(remembered.exec(
            QStringLiteral("SELECT DSDIRETORIO FROM DIRETORIO WHERE CDPROGRAMA = 'XPL04810'")));
        QVERIFY(remembered.next());
        QCOMPARE(remembered.value(0).toString(), fixture.exportFolder());
    }

    void failureMidLoopKeepsTheRowsBefore()
    {
        EngineFixture fixture;
        // Price 168 is the 10th of list 8; 162 and 166 before it are rejected, so 7 rows are
        // posted and the failing one would be record 8. Its unit price does not fit N(12,4).
        fixture.exec(QStringLiteral("UPDATE COLETAPRECO SET VRPRECUNIT = 123456789 WHERE NRCOLEPRECO = 168"));
        // The dialogs are not told to watch the screen here, as only their number and texts are
        // used.
        ScreenStateDialogs dialogs(fixture.dialogs);
        RecordingScreen *screen = openFor(fixture, QStringLiteral("'8'"));
        QVERIFY(screen);
        clickExport(fixture);

        // The confirmation and the error, and nothing more: the command does not go on to report a
        // result after a failure.
        QCOMPARE(dialogs.shown.size(), std::size_t(2));
        const QString error = dialogs.shown.back().text;
        // The message names the field and the record number in the table. The record is 8 and not
        // 10, because rejected prices take no number.
        QVERIFY2(error.contains(QStringLiteral("PRECUNIT")) && error.contains(QStringLiteral("registro 8")),
                 qPrintable(error));
        verifyAtRest(fixture);
        QVERIFY(!QFile::exists(config(fixture)));
        // The lines listed before the failure stay.
        QCOMPARE(static_cast<int>(screen->errorLines.size()), 6);

        const QJsonObject dbf = readDbf(table(fixture));
        // The header counts the 7 posted rows only, so the row that failed leaves no half-written
        // record behind.
        QCOMPARE(dbf.value(QStringLiteral("headerCount")).toInt(), 7);
        const QJsonArray records = dbf.value(QStringLiteral("records")).toArray();
        QCOMPARE(records.size(), 7);
        // The rows come in order of price, so 167, the last one before the failure, must be the
        // last record.
        QCOMPARE(records.last().toObject().value(QStringLiteral("CODIGENE")).toString(),
                 QStringLiteral("00001015")); // price 167
    }

    void serverFailureMidStreamKeepsTheRowsBefore()
    {
        EngineFixture fixture;
        // Price 168, the 10th of list 8, has a unit price the server cannot read as a number: the
        // server fails after it has sent the nine before (7 posted, 2 rejected).
        fixture.exec(QStringLiteral("UPDATE COLETAPRECO SET VRPRECUNIT = 'abc' WHERE NRCOLEPRECO = 168"));
        // Unlike the test before, where the table refuses a value, here the reply itself breaks
        // off; the state left behind must be the same.
        ScreenStateDialogs dialogs(fixture.dialogs);
        RecordingScreen *screen = openFor(fixture, QStringLiteral("'8'"));
        QVERIFY(screen);
        clickExport(fixture);

        QCOMPARE(dialogs.shown.size(), std::size_t(2));
        const QString error = dialogs.shown.back().text;
        // The text has a fixed opening, then the name of the server method and the field, so the
        // user can tell a server error from a local one.
        QVERIFY2(error.startsWith(u("O servidor de aplicação retornou um erro:\n")) &&
                     error.contains(QStringLiteral("GetListaPreco")) &&
                     error.contains(QStringLiteral("PRECUNIT")),
                 qPrintable(error));
        verifyAtRest(fixture);
        QVERIFY(!QFile::exists(config(fixture)));
        // The nine prices received before the error were handled as they came in: the two rejected
        // ones are listed and the seven others are in the table. A reply read as a whole first
        // would leave neither.
        QCOMPARE(static_cast<int>(screen->errorLines.size()), 6);
        const QJsonObject dbf = readDbf(table(fixture));
        QCOMPARE(dbf.value(QStringLiteral("headerCount")).toInt(), 7);
        // The header's count and the records really read are checked separately, since a table cut
        // off in the middle could have them differ.
        QCOMPARE(dbf.value(QStringLiteral("records")).toArray().size(), 7);
    }

    void charactersOutsideTheCodePageAreReported()
    {
        EngineFixture fixture;
        mapEveryPaymentTerm(fixture);
        // The euro sign has no place in CP850: the supplier code is written with '?' and said so.
        fixture.exec(QString::fromUtf8("UPDATE FORNECEDOR SET NRCGCCPF = '12€45' WHERE CDFORNECED = "
                                       "(SELECT CDFORNECED FROM COLETAPRECO WHERE NRCOLEPRECO = 167)"));
        RecordingScreen *screen = openFor(fixture, QStringLiteral("'8'"));
        QVERIFY(screen);
        clickExport(fixture);

        const QStringList texts = fixture.dialogs.texts;
        // Searched for rather than taken by position, because the success message is shown after
        // the warning.
        const auto warning = std::find_if(texts.begin(), texts.end(), [](const QString &text) {
            return text.contains(QStringLiteral("gravados como '?'"));
        });
        QVERIFY2(warning != texts.end(), qPrintable(texts.join(QLatin1Char('|'))));
        QVERIFY(warning->contains(QStringLiteral("CGCFORNE")));
        // A replaced character does not count as a rejection: the text is the one for full
        // success, without errors.
        QCOMPARE(texts.last(), QString::fromUtf8("A exportação  foi realizada com sucesso."));
        const QJsonArray records = readDbf(table(fixture)).value(QStringLiteral("records")).toArray();
        // One character gives one byte, so '12€45' becomes "12?45" and the digits after the sign
        // keep their places.
        bool replaced = false;
        for (const QJsonValue &record : records)
            replaced = replaced || record.toObject().value(QStringLiteral("CGCFORNE")).toString() ==
                                       QStringLiteral("12?45");
        QVERIFY(replaced);
    }

    void controlCharactersAreWrittenAsBlanksAndReported()
    {
        EngineFixture fixture;
        mapEveryPaymentTerm(fixture);
        // A TAB, a line feed and an ESC in a supplier code: raw bytes would break the DOS records.
        fixture.exec(
            QStringLiteral("UPDATE FORNECEDOR SET NRCGCCPF = '12' || char(9) || '4' || char(10) || '5' "
                           "|| char(27) WHERE CDFORNECED = "
                           "(SELECT CDFORNECED FROM COLETAPRECO WHERE NRCOLEPRECO = 167)"));
        RecordingScreen *screen = openFor(fixture, QStringLiteral("'8'"));
        QVERIFY(screen);
        clickExport(fixture);

        const QStringList texts = fixture.dialogs.texts;
        const auto warning = std::find_if(texts.begin(), texts.end(), [](const QString &text) {
            return text.contains(QStringLiteral("caractere(s) de controle"));
        });
        QVERIFY2(warning != texts.end(), qPrintable(texts.join(QLatin1Char('|'))));
        // The warning names the field and the code point in hexadecimal; the TAB is U+0009, the
        // first of the three in the value.
        QVERIFY(warning->contains(
            QStringLiteral("campo CGCFORNE: caractere de controle U+0009 gravado como espaço")));
        QCOMPARE(texts.last(), QString::fromUtf8("A exportação  foi realizada com sucesso."));
        bool blanked = false;
        for (const QJsonValue &record : readDbf(table(fixture)).value(QStringLiteral("records")).toArray()) {
            const QString code = record.toObject().value(QStringLiteral("CGCFORNE")).toString();
            // Checked on every record, not only on the changed one, and the code is printed if the
            // check fails.
            QVERIFY2(!code.contains(QLatin1Char('\t')) && !code.contains(QLatin1Char('\n')),
                     qPrintable(code));
            // TAB and line feed turn into one blank each, which gives "12 4 5". The ESC at the end
            // becomes a blank too, but there it cannot be told from the field's padding and is
            // gone after reading.
            blanked = blanked || code == QStringLiteral("12 4 5");
        }
        QVERIFY(blanked);
    }

    void serverFailureIsShownThenTheScreenIsReset()
    {
        EngineFixture fixture;
        ScreenStateDialogs dialogs(fixture.dialogs);
        // A price-list key the server cannot take.
        RecordingScreen *screen = openFor(fixture, QStringLiteral("'oito'"));
        QVERIFY(screen);
        // Needed here because the state of the wait panel at the time of the error is checked
        // below.
        dialogs.watch(screen);
        clickExport(fixture);
        // The error is shown once. It reaches clickExport as an abort, and a second dialog there
        // would make this 3.
        QCOMPARE(dialogs.shown.size(), std::size_t(2));
        QVERIFY2(dialogs.shown[1].text.contains(u("não é um número de lista de preços")),
                 qPrintable(dialogs.shown[1].text));
        QCOMPARE(dialogs.shown[1].type, MessageType::Error);
        // Shown by the server-result check while the wait panel is still up; reset afterwards.
        QVERIFY(dialogs.shown[1].waitPanelVisible);
        verifyAtRest(fixture);
        // No row had arrived, so the table is still the untouched copy of the template.
        QCOMPARE(contents(table(fixture)), contents(fixture.templateFolder() + QStringLiteral("/U400.dbf")));
        QVERIFY(!QFile::exists(config(fixture)));
    }

    void templateWithoutAFieldFailsNamingIt()
    {
        EngineFixture fixture;
        mapEveryPaymentTerm(fixture);
        // A template made without the last payment-terms field.
        QFile csv(fixture.folder() + QStringLiteral("/campos.csv"));
        QFile full(QStringLiteral(XPL_SOURCE_DIR "/db/u400_fields.csv"));
        QVERIFY(csv.open(QIODevice::WriteOnly) && full.open(QIODevice::ReadOnly));
        // All lines but the one for CNDPGTO6 are copied, so the new template differs from the full
        // one in that field only.
        for (const QByteArray &line : full.readAll().split('\n')) {
            if (!line.startsWith("CNDPGTO6"))
                csv.write(line + '\n');
        }
        // Closed before the tool starts, since buffered lines might otherwise not be in the file
        // yet when it reads them.
        csv.close();
        QProcess make;
        // Writes over the template of this fixture only. The export copies it as usual and then
        // finds the field missing.
        make.start(QStringLiteral(XPL_BINARY_DIR "/bin/maketemplate"),
                   {csv.fileName(), fixture.templateFolder() + QStringLiteral("/U400.dbf")});
        // Without this check a tool that failed would leave the full template in place, and the
        // test would fail later for a misleading reason.
        QVERIFY(make.waitForFinished(30000) && make.exitCode() == 0);

        ScreenStateDialogs dialogs(fixture.dialogs);
        RecordingScreen *screen = openFor(fixture, QStringLiteral("'8'"));
        QVERIFY(screen);
        clickExport(fixture);
        // The message has to name the field, as that is all a user has to find the bad template
        // by.
        QVERIFY2(dialogs.shown.back().text.contains(QStringLiteral("CNDPGTO6")),
                 qPrintable(dialogs.shown.back().text));
        verifyAtRest(fixture);
        QVERIFY(!QFile::exists(config(fixture)));
        // The export stops before the first record is posted, so the copy stays empty although the
        // field is the last of the payment terms.
        QCOMPARE(readDbf(table(fixture)).value(QStringLiteral("headerCount")).toInt(), 0);
    }

    void failedCheckStopsBeforeTheQuestion_data()
    {
        QTest::addColumn<bool>("regionList");
        QTest::addColumn<QDate>("initial");
        QTest::addColumn<bool>("buyerList");
        QTest::addColumn<bool>("priceListList");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("message");
        // The final date stays at openFor's 31/12/2026, so 1 December is a valid start and 1
        // January 2027 lies after the end.
        const QDate dec1(2026, 12, 1);
        const QDate jan1(2027, 1, 1);
        // Added to the fixture's own folder later on, which gives a path that does not exist on
        // any machine.
        const QString missing = QStringLiteral("/nao-existe");
        // Several inputs wrong at once: the first check in the order speaks.
        QTest::newRow("region first")
            << true << jan1 << true << true << missing << u("Região deve ser informada.");
        QTest::newRow("dates before buyers")
            << false << jan1 << true << true << missing
            << u("Data de validade inicial deve ser menor ou igual a data de validade final.");
        QTest::newRow("buyers before lists")
            << false << dec1 << true << true << missing << u("Comprador deve ser informado.");
        QTest::newRow("lists before folder")
            << false << dec1 << false << true << missing << u("Lista de Preços deve ser informada.");
        QTest::newRow("folder empty")
            << false << dec1 << false << false << QString() << u("Diretório destino deve ser informado.");
        QTest::newRow("folder missing")
            << false << dec1 << false << false << missing << u("Diretório não existe.");
    }

    void failedCheckStopsBeforeTheQuestion()
    {
        QFETCH(bool, regionList);
        QFETCH(QDate, initial);
        QFETCH(bool, buyerList);
        QFETCH(bool, priceListList);
        QFETCH(QString, folder);
        QFETCH(QString, message);
        EngineFixture fixture;
        ScreenStateDialogs dialogs(fixture.dialogs);
        // No lists are passed, so the selection holds no keys; setting priceListList below is then
        // enough to make the lists the missing input.
        RecordingScreen *screen = openFor(fixture, {}, initial);
        QVERIFY(screen);
        // A filter that is switched on with nothing selected is what the check refuses. With the
        // flag off, the empty selection is no error.
        if (regionList) {
            screen->regionList = true;
            fixture.ctx.selection().stRegiao.clear();
        }
        if (buyerList) {
            screen->buyerList = true;
            fixture.ctx.selection().stComprador.clear();
        }
        screen->priceListList = priceListList;
        // An empty folder has to stay empty: with the fixture's path in front it would name a
        // folder that exists, and the "folder empty" row would test nothing.
        screen->folder = (folder.isEmpty() ? folder : fixture.folder() + folder);
        clickExport(fixture);
        // Exactly one dialog means that the checks stop at the first error and that the
        // confirmation is never asked.
        QCOMPARE(dialogs.shown.size(), std::size_t(1));
        QCOMPARE(dialogs.shown[0].text, message);
        // Nothing has been copied into the usual export folder either.
        QVERIFY(!QFile::exists(table(fixture)));
    }
};

// Runs the slots with a QCoreApplication, so no display is needed. The class is declared in this
// source file, so the moc output has to be included below for its slots to be found.
QTEST_GUILESS_MAIN(ExportCommandTest)
#include "exportcommand_test.moc"
