// The export button on the real form with a real application server, the demo database and the
// template table: what the form's widgets show of the export (progress bar, wait panel, error list)
// and the state they are left in. What the command itself decides (dialog kinds and buttons, the
// rows, the configuration file, the folder memory, the order of the checks) is checked on a
// recording screen in tests/export/exportcommand_test.cpp; the cases here keep only what the
// widgets add.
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
        const FormDriver form(screen);
        form.depDtInicial()->SetDate(initial);
        form.depDtFinal()->SetDate(final);
        if (!lists.isEmpty()) {
            form.rbtListaLista()->setChecked(true);
            form.ctx().selection().stLista = lists;
        }
        form.medDiretorio()->setText(fixture.exportFolder());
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
        const FormDriver form(screen);
        QCOMPARE(screen->pgbProgresso->value(), 0);
        QCOMPARE(screen->statusText(), QString());
        QVERIFY(form.panEspera()->isHidden());
        QVERIFY(!form.ctx().outputTable().isOpen());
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
        const FormDriver form(screen);
        dialogs.snapshot = formSnapshot(screen);
        // What the screen shows while the rows go in.
        struct
        {
            int inserts = 0;
            QString status;
            bool waitPanelVisible = true;
            int maximum = -1;
        } loop;
        form.ctx().outputTable().setAfterInsert([&] {
            if (loop.inserts++ == 0) {
                loop.status = screen->statusText();
                loop.waitPanelVisible = form.panEspera()->isVisible();
                loop.maximum = screen->pgbProgresso->maximum();
            }
            form.tblU400AfterInsert();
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
        QCOMPARE(dialogs.shown[1].progress, 80);
        QCOMPARE(dialogs.shown[1].progressMaximum, 80);
        QVERIFY(!dialogs.shown[1].waitPanelVisible);
        verifyAtRest(screen);
        QCOMPARE(form.lsbErros()->count(), 0);

        const QJsonObject dbf = readDbf(table(fixture));
        // The rows themselves: tests/export/exportcommand_test.cpp.
        QCOMPARE(dbf.value(QStringLiteral("headerCount")).toInt(), 80);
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
        const FormDriver form(screen);
        dialogs.snapshot = formSnapshot(screen);
        form.lsbErros()->addItem(QStringLiteral("linha de uma exportação anterior"));
        clickExport(screen);

        QCOMPARE(dialogs.shown.back().text, u(doneWithErrors));
        // Every price was inserted once, posted or not.
        QCOMPARE(dialogs.shown.back().progress, prices);
        verifyAtRest(screen);

        // The line of the earlier export is gone from the list.
        QStringList expected;
        for (int collection : rejected) {
            expected << QStringLiteral("Coleta%1  /  ").arg(collection) + names(collection)
                     << u("      Relacionamento de formas de pagamento DOS/Windows não encontrado.")
                     << QStringLiteral(" ");
        }
        QStringList shown;
        for (int i = 0; i < form.lsbErros()->count(); ++i)
            shown << form.lsbErros()->item(i)->text();
        QCOMPARE(shown, expected);
        QCOMPARE(form.lsbErros()->currentRow(), form.lsbErros()->count() - 1);

        const QJsonObject dbf = readDbf(table(fixture));
        QCOMPARE(dbf.value(QStringLiteral("headerCount")).toInt(), prices - int(rejected.size()));
    }

    void declinedConfirmationTouchesNothing()
    {
        ScreenFixture fixture;
        ScreenStateDialogs dialogs(fixture.dialogs);
        TfrmExportaListaPr *screen = openFor(fixture, QStringLiteral("'8'"));
        QVERIFY(screen);
        const FormDriver form(screen);
        QFile old(table(fixture));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("tabela de uma exportação anterior");
        old.close();
        const QByteArray before = contents(table(fixture));
        form.lsbErros()->addItem(QStringLiteral("linha anterior"));
        screen->pgbProgresso->setMaximum(10);
        screen->pgbProgresso->setValue(7);
        fixture.dialogs.answers.push_back(ModalResult::No);
        clickExport(screen);

        QCOMPARE(dialogs.shown.size(), std::size_t(1));
        QCOMPARE(dialogs.shown[0].text, u(confirm));
        QCOMPARE(contents(table(fixture)), before);
        QCOMPARE(form.lsbErros()->count(), 1);
        QCOMPARE(screen->pgbProgresso->value(), 7);
        QVERIFY(form.panEspera()->isHidden());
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
        // Shown by the server-result check while the wait panel is still up; reset afterwards.
        QVERIFY(dialogs.shown[1].waitPanelVisible);
        verifyAtRest(screen);
    }

    // The regional mode through the form: the branch-copy check box, the host's wait animation.
    void regionalExportCopiesToTheBranchesOfTheRegion()
    {
        PackageServer packages;
        ScreenFixture fixture(QStringLiteral("3"), {}, packages.settings);
        TfrmExportaListaPr *screen = openFor(fixture, {});
        QVERIFY(screen);
        const FormDriver form(screen);
        QVERIFY(!form.chbDirPorFilial()->isHidden());
        form.rbtLista()->setChecked(true);
        form.ctx().selection().stRegiao = QStringLiteral("'SUL'");
        form.chbDirPorFilial()->setChecked(true);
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

    // Each check is fed by its own control: one control wrong at a time, everything else ready to
    // export. The order in which the checks speak is the command's (exportcommand_test.cpp).
    void failedCheckStopsBeforeTheQuestion_data()
    {
        QTest::addColumn<bool>("regionList");
        QTest::addColumn<QDate>("initial");
        QTest::addColumn<bool>("buyerList");
        QTest::addColumn<bool>("priceListList");
        QTest::addColumn<QString>("folder"); // under the fixture's folder; "." is the export folder
        QTest::addColumn<QString>("message");
        const QDate dec1(2026, 12, 1);
        const QDate jan1(2027, 1, 1);
        const QString ready = QStringLiteral(".");
        QTest::newRow("rbtLista") << true << dec1 << false << false << ready
                                  << u("Região deve ser informada.");
        QTest::newRow("depDtInicial")
            << false << jan1 << false << false << ready
            << u("Data de validade inicial deve ser menor ou igual a data de validade final.");
        QTest::newRow("rbtListaComp")
            << false << dec1 << true << false << ready << u("Comprador deve ser informado.");
        QTest::newRow("rbtListaLista")
            << false << dec1 << false << true << ready << u("Lista de Preços deve ser informada.");
        QTest::newRow("medDiretorio empty")
            << false << dec1 << false << false << QString() << u("Diretório destino deve ser informado.");
        QTest::newRow("medDiretorio missing")
            << false << dec1 << false << false << QStringLiteral("/nao-existe") << u("Diretório não existe.");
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
        const FormDriver form(screen);
        if (regionList) {
            form.rbtLista()->setChecked(true);
            form.ctx().selection().stRegiao.clear();
        }
        if (buyerList) {
            form.rbtListaComp()->setChecked(true);
            form.ctx().selection().stComprador.clear();
        }
        form.rbtListaLista()->setChecked(priceListList);
        if (folder != QLatin1String("."))
            form.medDiretorio()->setText(folder.isEmpty() ? folder : fixture.folder() + folder);
        clickExport(screen);
        QCOMPARE(dialogs.shown.size(), std::size_t(1));
        QCOMPARE(dialogs.shown[0].text, message);
        QVERIFY(!QFile::exists(table(fixture)));
    }
};

QTEST_MAIN(ExportButtonTest)
#include "exportbutton_test.moc"
