// The export button on the real form with a real application server, the demo database and the
// template table: what the form shows of the export (progress bar, wait panel, error list, result
// dialogs) and the state it is left in. The command's own cases run on a recording screen in
// tests/export/exportcommand_test.cpp.
#include "host/ui/buttonflat.h"
#include "host/ui/dateeditplus.h"
#include "host/ui/showavi.h"
#include "platform/sql/databaselease.h"
#include "screen/exportalistapr.h"
#include "support/dbfread.h"
#include "support/exportdialogs.h"
#include "support/files.h"
#include "support/packageserver.h"
#include "support/screen/formdriver.h"
#include "support/screen/screenfixture.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTest>
#include <algorithm>

using namespace xpl;
using namespace xpl::test;

class ExportButtonTest : public QObject
{
    Q_OBJECT

private:
    // Opens the screen on December 2026, the given price lists and the fixture's export folder.
    static TfrmExportaListaPr *openFor(ScreenFixture &fixture, const QString &lists,
                                       QDate initial = QDate(2026, 12, 1), QDate final = QDate(2026, 12, 31))
    {
        TfrmExportaListaPr *screen = fixture.open();
        if (!screen)
            return nullptr;
        screen->depDtInicial->SetDate(initial);
        screen->depDtFinal->SetDate(final);
        if (!lists.isEmpty()) {
            screen->rbtListaLista->setChecked(true);
            screen->ctx.selection().stLista = lists;
        }
        screen->medDiretorio->setText(fixture.exportFolder());
        return screen;
    }

    static void clickExport(TfrmExportaListaPr *screen)
    {
        QTest::mouseClick(screen->sbtImportExport, Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    // The progress area and wait panel at rest, the output table closed.
    static void verifyAtRest(TfrmExportaListaPr *screen)
    {
        QCOMPARE(screen->pgbProgresso->value(), 0);
        QCOMPARE(screen->statusText(), QString());
        QVERIFY(screen->panEspera->isHidden());
        QVERIFY(!screen->ctx.outputTable().isOpen());
    }

    static QString table(ScreenFixture &fixture)
    {
        return fixture.exportFolder() + QStringLiteral("/U400.dbf");
    }
    static QString config(ScreenFixture &fixture)
    {
        return fixture.exportFolder() + QStringLiteral("/EXPORTA.CFG");
    }

private Q_SLOTS:
    void goodExportWritesEveryPrice()
    {
        ScreenFixture fixture;
        mapEveryPaymentTerm(fixture);
        // A brand code with accents goes through the table's code page.
        fixture.exec(u("UPDATE PRODUTO SET CDMARCA = 'AÇÃO-1' WHERE CDPRODUTO = '00001001'"));
        ScreenStateDialogs dialogs(fixture.dialogs);
        TfrmExportaListaPr *screen = openFor(fixture, QStringLiteral("'1','8'"));
        QVERIFY(screen);
        dialogs.snapshot = formSnapshot(screen);
        // What the screen shows while the rows go in.
        struct
        {
            int inserts = 0;
            QString status;
            bool waitPanelVisible = true;
            int maximum = -1;
        } loop;
        screen->ctx.outputTable().setAfterInsert([&] {
            if (loop.inserts++ == 0) {
                loop.status = screen->statusText();
                loop.waitPanelVisible = screen->panEspera->isVisible();
                loop.maximum = screen->pgbProgresso->maximum();
            }
            screen->tblU400AfterInsert();
        });
        clickExport(screen);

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
        QCOMPARE(dialogs.shown[1].progress, 80);
        QCOMPARE(dialogs.shown[1].progressMaximum, 80);
        QVERIFY(!dialogs.shown[1].waitPanelVisible);
        verifyAtRest(screen);
        QCOMPARE(screen->lsbErros->count(), 0);
        const QByteArray written = contents(config(fixture));
        QVERIFY2(written.contains("SISTEMA=2\r\n") && written.contains("FILIAL=0003\r\n"),
                 written.constData());
        QCOMPARE(dialogs.shown[0].type, MessageType::Confirmation);

        const QJsonObject dbf = readDbf(table(fixture));
        QCOMPARE(dbf.value(QStringLiteral("headerCount")).toInt(), 80);
        QCOMPARE(dbf.value(QStringLiteral("fields")).toArray(),
                 readDbf(fixture.templateFolder() + QStringLiteral("/U400.dbf"))
                     .value(QStringLiteral("fields"))
                     .toArray());
        // The rows themselves: tests/export/exportcommand_test.cpp.
        QCOMPARE(dbf.value(QStringLiteral("records")).toArray().size(), 80);
    }

    void rejectedPricesAreListed_data()
    {
        QTest::addColumn<QString>("lists");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("prices");
        QTest::addColumn<QList<int>>("rejected");
        // List 8: prices 159 to 170 in SUD, 162 and 166 with terms without a DOS code.
        QTest::newRow("some") << QStringLiteral("'8'") << QString() << 12 << QList<int>{162, 166};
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
        ScreenFixture fixture;
        if (!setup.isEmpty())
            fixture.exec(setup);
        ScreenStateDialogs dialogs(fixture.dialogs);
        TfrmExportaListaPr *screen = openFor(fixture, lists);
        QVERIFY(screen);
        dialogs.snapshot = formSnapshot(screen);
        screen->lsbErros->addItem(QStringLiteral("linha de uma exportação anterior"));
        clickExport(screen);

        QCOMPARE(dialogs.shown.back().text, u(doneWithErrors));
        QCOMPARE(dialogs.shown.back().type, MessageType::Confirmation);
        QCOMPARE(dialogs.shown.back().buttons, MessageButtons(MessageButton::Ok));
        // Every price was inserted once, posted or not.
        QCOMPARE(dialogs.shown.back().progress, prices);
        verifyAtRest(screen);
        QVERIFY(!QFile::exists(config(fixture)));

        QStringList expected;
        for (int collection : rejected) {
            expected << QStringLiteral("Coleta%1  /  ").arg(collection) + names(collection)
                     << u("      Relacionamento de formas de pagamento DOS/Windows não encontrado.")
                     << QStringLiteral(" ");
        }
        QStringList shown;
        for (int i = 0; i < screen->lsbErros->count(); ++i)
            shown << screen->lsbErros->item(i)->text();
        QCOMPARE(shown, expected);
        QCOMPARE(screen->lsbErros->currentRow(), screen->lsbErros->count() - 1);

        const QJsonObject dbf = readDbf(table(fixture));
        QCOMPARE(dbf.value(QStringLiteral("headerCount")).toInt(), prices - int(rejected.size()));
        QCOMPARE(dbf.value(QStringLiteral("deleted")).toInt(), 0);
    }

    void declinedConfirmationTouchesNothing()
    {
        ScreenFixture fixture;
        ScreenStateDialogs dialogs(fixture.dialogs);
        TfrmExportaListaPr *screen = openFor(fixture, QStringLiteral("'8'"));
        QVERIFY(screen);
        QFile old(table(fixture));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("tabela de uma exportação anterior");
        old.close();
        const QByteArray before = contents(table(fixture));
        screen->lsbErros->addItem(QStringLiteral("linha anterior"));
        screen->pgbProgresso->setMaximum(10);
        screen->pgbProgresso->setValue(7);
        fixture.dialogs.answers.push_back(ModalResult::No);
        clickExport(screen);

        QCOMPARE(dialogs.shown.size(), std::size_t(1));
        QCOMPARE(dialogs.shown[0].text, u(confirm));
        QCOMPARE(dialogs.shown[0].buttons, MessageButton::Yes | MessageButton::No);
        QCOMPARE(contents(table(fixture)), before);
        QCOMPARE(screen->lsbErros->count(), 1);
        QCOMPARE(screen->pgbProgresso->value(), 7);
        QVERIFY(!QFile::exists(config(fixture)));
        QVERIFY(screen->panEspera->isHidden());
        // The folder check ran before the question and remembered the folder.
        DatabaseLease lease{QString()}; // the host opens its connection per use
        QSqlQuery remembered(lease.database());
        QVERIFY(remembered.exec(
            QStringLiteral("SELECT DSDIRETORIO FROM DIRETORIO WHERE CDPROGRAMA = 'XPL04810'")));
        QVERIFY(remembered.next());
        QCOMPARE(remembered.value(0).toString(), fixture.exportFolder());
    }

    void serverFailureIsShownThenTheScreenIsReset()
    {
        ScreenFixture fixture;
        ScreenStateDialogs dialogs(fixture.dialogs);
        // A price-list key the server cannot take.
        TfrmExportaListaPr *screen = openFor(fixture, QStringLiteral("'oito'"));
        QVERIFY(screen);
        dialogs.snapshot = formSnapshot(screen);
        clickExport(screen);
        QCOMPARE(dialogs.shown.size(), std::size_t(2));
        QVERIFY2(dialogs.shown[1].text.contains(u("não é um número de lista de preços")),
                 qPrintable(dialogs.shown[1].text));
        QCOMPARE(dialogs.shown[1].type, MessageType::Error);
        // Shown by the server-result check while the wait panel is still up; reset afterwards.
        QVERIFY(dialogs.shown[1].waitPanelVisible);
        verifyAtRest(screen);
        QCOMPARE(contents(table(fixture)), contents(fixture.templateFolder() + QStringLiteral("/U400.dbf")));
        QVERIFY(!QFile::exists(config(fixture)));
    }

    // The regional mode through the form: the branch-copy check box, the host's wait animation.
    void regionalExportCopiesToTheBranchesOfTheRegion()
    {
        PackageServer packages;
        ScreenFixture fixture(QStringLiteral("3"), {}, packages.settings);
        TfrmExportaListaPr *screen = openFor(fixture, {});
        QVERIFY(screen);
        QVERIFY(!screen->chbDirPorFilial->isHidden());
        screen->rbtLista->setChecked(true);
        screen->ctx.selection().stRegiao = QStringLiteral("'SUL'");
        screen->chbDirPorFilial->setChecked(true);
        clickExport(screen);

        QCOMPARE(fixture.dialogs.texts.last(), u(done));
        verifyAtRest(screen);
        QVERIFY(!isShowAviActive());
        const QString region = fixture.exportFolder() + QStringLiteral("/SUL");
        const QByteArray regionTable = contents(region + QStringLiteral("/U400.dbf"));
        QVERIFY(readDbf(region + QStringLiteral("/U400.dbf")).value(QStringLiteral("headerCount")).toInt() >
                0);
        const QStringList branches = QDir(region).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        QCOMPARE(branches, (QStringList{QStringLiteral("0011"), QStringLiteral("0012"),
                                        QStringLiteral("0013"), QStringLiteral("0014")}));
        for (const QString &branch : branches)
            QCOMPARE(contents(region + QLatin1Char('/') + branch + QStringLiteral("/U400.dbf")), regionTable);
    }

    void failedCheckStopsBeforeTheQuestion_data()
    {
        QTest::addColumn<bool>("regionList");
        QTest::addColumn<QDate>("initial");
        QTest::addColumn<bool>("buyerList");
        QTest::addColumn<bool>("priceListList");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("message");
        const QDate dec1(2026, 12, 1);
        const QDate jan1(2027, 1, 1);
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
        ScreenFixture fixture;
        ScreenStateDialogs dialogs(fixture.dialogs);
        TfrmExportaListaPr *screen = openFor(fixture, {}, initial);
        QVERIFY(screen);
        if (regionList) {
            screen->rbtLista->setChecked(true);
            screen->ctx.selection().stRegiao.clear();
        }
        if (buyerList) {
            screen->rbtListaComp->setChecked(true);
            screen->ctx.selection().stComprador.clear();
        }
        screen->rbtListaLista->setChecked(priceListList);
        screen->medDiretorio->setText(folder.isEmpty() ? folder : fixture.folder() + folder);
        clickExport(screen);
        QCOMPARE(dialogs.shown.size(), std::size_t(1));
        QCOMPARE(dialogs.shown[0].text, message);
        QVERIFY(!QFile::exists(table(fixture)));
    }
};

QTEST_MAIN(ExportButtonTest)
#include "exportbutton_test.moc"
