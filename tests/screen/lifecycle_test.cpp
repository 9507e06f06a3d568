// The screen's entry, creation, activations and closing against a real application server.
#include "support/screen/formdriver.h"
#include "support/screen/screenfixture.h"

#include "engine/messagetable.h"
#include "host/base/abort.h"
#include "host/base/session.h"
#include "host/ui/btnpesquisa.h"
#include "host/ui/buttonflat.h"
#include "host/ui/spineditplus.h"
#include "host/ui/waitanimation.h"
#include "screen/exportalistapr.h"
#include "screen/package.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTest>

using namespace xpl;
using namespace xpl::test;

// Slots that need a screen build their own ScreenFixture, so each gets a fresh database, server
// process and signed-in session, and changes to tables or a stopped server do not reach the next
// slot. The screen's state sits in globals: boIdCriado and frmExportaListaPr tell whether a screen
// exists, and boPrimVez stays true while the work of the first activation is pending.
class LifecycleTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The host signs in once, through its sign-in dialog showing the branch of the settings; a
    // refused password is shown and asked again; without a session the screen gets no data.
    void theHostSignsInThroughItsDialog()
    {
        // The fixture's constructor queues one sign-in answer and calls SignInHost itself, so one
        // request is already recorded here.
        ScreenFixture fixture;
        QCOMPARE(fixture.dialogs.signInRequests.size(), size_t(1));
        QCOMPARE(fixture.dialogs.signInRequests[0].branch, QStringLiteral("0003"));
        QVERIFY(HostSession::isSignedIn());
        QCOMPARE(HostSession::current().user, fixture.server().userName());

        HostSession::set({});
        // SignInHost takes the answers in order: the wrong password is refused, then the right one
        // is accepted. With the constructor's request that makes 1 + 2 = 3, and request 2, the one
        // after the refusal, already carries the user name.
        fixture.dialogs.signIns.push_back({fixture.server().userName(), QStringLiteral("senha-errada")});
        fixture.dialogs.signIns.push_back({fixture.server().userName(), fixture.server().userPassword()});
        QVERIFY(SignInHost());
        QCOMPARE(fixture.dialogs.signInRequests.size(), size_t(3));
        QCOMPARE(fixture.dialogs.signInRequests[2].user, fixture.server().userName());
        QVERIFY(fixture.dialogs.texts.join(u'\n').contains(QStringLiteral("Usuário ou senha inválidos")));
        QVERIFY(fixture.open());

        // The screen must be gone before the session is cleared, otherwise the later open() would
        // find the existing screen instead of building one.
        fixture.closeScreen();
        HostSession::set({});
        QVERIFY(!SignInHost()); // cancelled: nothing queued
        // Drops the earlier sign-in messages, so the last check can only match a text shown by the
        // refused open().
        fixture.dialogs.texts.clear();
        bool refused = false;
        try {
            fixture.open();
        } catch (const EAbort &) {
            refused = true; // shown through the dialog service already
        }
        QVERIFY(refused);
        QVERIFY(fixture.dialogs.texts.join(u'\n').contains(QStringLiteral("a chamada não traz uma sessão")));
    }

    // The first IniProc runs inside open(), the second is called directly on the minimized screen.
    // It must keep the same pointer and undo the minimizing.
    void twoIniProcCallsGiveOneScreenAndRestoreIt()
    {
        ScreenFixture fixture;
        TfrmExportaListaPr *screen = fixture.open();
        QVERIFY(screen);
        QVERIFY(boIdCriado);
        screen->showMinimized();
        IniProc();
        QCOMPARE(frmExportaListaPr, screen);
        QVERIFY(!screen->isMinimized());
        QCOMPARE(QApplication::topLevelWidgets().count(screen), 1);
    }

    // Expects the state after creation and first activation with the fixture's default parameter
    // "2", which is why the branch copy box is hidden. Region and buyer start as "T", while the
    // price list selection starts empty.
    void initialStatesFollowTheLayout()
    {
        ScreenFixture fixture;
        TfrmExportaListaPr *s = fixture.open();
        const FormDriver form(s);
        QVERIFY(!form.sbtFilial()->isEnabled() && !form.sbtComprador()->isEnabled() &&
                !form.sbtLista()->isEnabled());
        QVERIFY(form.rbtTodas()->isChecked() && form.rbtTodosComp()->isChecked() &&
                form.rbtTodasLista()->isChecked());
        QVERIFY(form.btpDiretorio()->isEnabled());
        // isHidden() reports the widget's own hidden flag, so the result does not depend on
        // whether its parents are showing.
        QVERIFY(form.chbDirPorFilial()->isHidden());
        QVERIFY(form.panEspera()->isHidden());
        QVERIFY(!form.anmEspera()->isActive());
        QCOMPARE(form.speSemanaIni()->minimum(), 1);
        QCOMPARE(form.speSemanaIni()->maximum(), 53);
        QCOMPARE(s->windowTitle(), QString::fromUtf8("Exportação da Lista de Preços"));
        QCOMPARE(form.selection().stRegiao, QStringLiteral("T"));
        QCOMPARE(form.selection().stComprador, QStringLiteral("T"));
        QVERIFY(form.selection().stLista.isEmpty());
        QCOMPARE(form.lsbErros()->count(), 0);
    }

    // Each entry is a key, a bar and the text. The count and the first and last lines pin the
    // table's extent, and the lookups below pin how an entry is split.
    void messageTableHoldsTheThirtyOneEntries()
    {
        const QStringList lines = exportaListaPrMessages();
        QCOMPARE(lines.size(), 31);
        QCOMPARE(lines.first(), QString::fromUtf8("Regiao_Deve|Região deve ser informada."));
        QCOMPARE(
            lines.last(),
            QString::fromUtf8(
                "Download_Failure|Ocorreu uma falha na conexão FTP com o servidor.\r\nDeseja reconectar?"));
        TMessages table(lines);
        // Only the first bar separates key from text: the entry's remaining text has a bar of its
        // own, and Msg returns it unchanged.
        QCOMPARE(table.Msg(QStringLiteral("ListaPreco")),
                 QString::fromUtf8(
                     "Lista de Preços|Não há lista de preços gerada para o filtro de região, data de "
                     "validade e comprador."));
        // Trailing line breaks and the double blank in the next text belong to the messages, so
        // the lookup must not trim or tidy them.
        QVERIFY(table.Msg(QStringLiteral("ERRO_ZIP")).endsWith(QStringLiteral("\r\n")));
        QCOMPARE(table.Msg(QStringLiteral("ExportaOk")),
                 QString::fromUtf8("A exportação  foi realizada com sucesso."));
    }

    // The box appears for exactly "3". The rows with blanks and extra characters fail if the
    // comparison is ever changed to trim, convert to a number or test a prefix.
    void branchCopyBoxFollowsTheGeneralParameter_data()
    {
        QTest::addColumn<QString>("idSisDos");
        QTest::addColumn<bool>("shown");
        QTest::newRow("regional") << "3" << true;
        QTest::newRow("direct") << "2" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("3 with blank") << " 3" << false;
        QTest::newRow("3 with trailing blank") << "3 " << false;
        QTest::newRow("33") << "33" << false;
        QTest::newRow("3x") << "3x" << false;
    }

    void branchCopyBoxFollowsTheGeneralParameter()
    {
        QFETCH(QString, idSisDos);
        QFETCH(bool, shown);
        ScreenFixture fixture;
        // The parameter has to be stored before open(), because the screen takes it over while
        // opening.
        fixture.exec(QStringLiteral("UPDATE PARAMGERAL SET IDSISDOS = '%1'").arg(idSisDos));
        TfrmExportaListaPr *s = fixture.open();
        const FormDriver form(s);
        QCOMPARE(!form.chbDirPorFilial()->isHidden(), shown);
        // The export mode and the configuration file see the value as stored.
        QCOMPARE(form.ctx().state().idSisDos(), idSisDos);
    }

    void noParameterRowHidesTheBox()
    {
        // Starting from "3", which would show the box, makes the missing row the only reason for
        // it to be hidden.
        ScreenFixture fixture(QStringLiteral("3"));
        fixture.exec(QStringLiteral("DELETE FROM PARAMGERAL"));
        TfrmExportaListaPr *s = fixture.open();
        QVERIFY(FormDriver(s).chbDirPorFilial()->isHidden());
        // A missing row is no failure: the first activation still ran to its end and cleared the
        // flag.
        QVERIFY(!boPrimVez);
    }

    void rememberedFolderFillsTheEdit_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QStringList() << QString();
        QTest::newRow("one") << QStringList{QStringLiteral("/srv/export")} << QStringLiteral("/srv/export");
    }

    void rememberedFolderFillsTheEdit()
    {
        QFETCH(QStringList, folders);
        QFETCH(QString, expected);
        ScreenFixture fixture;
        // Starts from an empty table, so the "none" row really has no folder and the "one" row has
        // just the folder inserted below.
        fixture.exec(QStringLiteral("DELETE FROM DIRETORIO"));
        for (const QString &folder : folders)
            fixture.exec(
                QStringLiteral("INSERT INTO DIRETORIO (CDPROGRAMA, DSDIRETORIO) VALUES ('XPL04810', '%1')")
                    .arg(folder));
        TfrmExportaListaPr *s = fixture.open();
        QCOMPARE(FormDriver(s).medDiretorio()->text(), expected);
    }

    // Both values are changed after the first activation. Had its work been repeated, the region
    // would be back at "T" and the typed folder replaced by the stored one.
    void laterActivationsDoNotCallTheServerAgain()
    {
        ScreenFixture fixture;
        TfrmExportaListaPr *s = fixture.open();
        const FormDriver form(s);
        form.medDiretorio()->setText(QStringLiteral("/tmp/typed"));
        form.ctx().selection().stRegiao = QStringLiteral("'001'");
        fixture.server().stop(); // any server call now would fail loudly
        s->FormActivate();
        QCOMPARE(form.medDiretorio()->text(), QStringLiteral("/tmp/typed"));
        QCOMPARE(form.selection().stRegiao, QStringLiteral("'001'"));
        QVERIFY(fixture.dialogs.texts.isEmpty());
    }

    void failedFirstActivationIsRepeatedWhole()
    {
        ScreenFixture fixture;
        // IniProc is called without open(), which would also activate the screen. The table must
        // be renamed between creation and activation for the failure to fall into the activation.
        IniProc();
        TfrmExportaListaPr *s = frmExportaListaPr;
        QVERIFY(s);
        const FormDriver form(s);
        fixture.exec(QStringLiteral("ALTER TABLE DIRETORIO RENAME TO DIRETORIO_OLD"));
        QVERIFY_THROWS_EXCEPTION(EAbort, s->FormActivate());
        // The flag is cleared only by an activation that succeeds, so the next one does the whole
        // work again. The failure has been shown once by then, and EAbort merely ends the caller's
        // work.
        QVERIFY(boPrimVez);
        QCOMPARE(fixture.dialogs.texts.size(), 1);
        QCOMPARE(form.selection().stRegiao, QStringLiteral("T")); // steps before the failure ran
        fixture.exec(QStringLiteral("ALTER TABLE DIRETORIO_OLD RENAME TO DIRETORIO"));
        fixture.exec(
            QStringLiteral("INSERT INTO DIRETORIO (CDPROGRAMA, DSDIRETORIO) VALUES ('XPL04810', '/dados')"));
        // With the table back and a row in it, the same screen completes its first activation and
        // picks up "/dados".
        s->FormActivate();
        QVERIFY(!boPrimVez);
        QCOMPARE(form.medDiretorio()->text(), QStringLiteral("/dados"));
    }

    void closeAndReopenBuildsANewScreen()
    {
        ScreenFixture fixture;
        TfrmExportaListaPr *first = fixture.open();
        // Leaves a mark on the first screen: a reused screen would still have an empty region,
        // while a new one starts at "T".
        FormDriver(first).ctx().selection().stRegiao.clear();
        fixture.closeScreen();
        QVERIFY(!boIdCriado);
        QVERIFY(!frmExportaListaPr);
        TfrmExportaListaPr *second = fixture.open();
        QVERIFY(second);
        QCOMPARE(FormDriver(second).selection().stRegiao, QStringLiteral("T"));
    }

    // Creating the screen already needs the server, so the error comes from IniProc, before any
    // activation. The flag must stay false, since closeScreen() and later calls rely on it to tell
    // whether a screen exists.
    void creationWithoutServerLeavesNoScreen()
    {
        ScreenFixture fixture;
        fixture.server().stop();
        QVERIFY_THROWS_EXCEPTION(HostError, IniProc());
        QVERIFY(!boIdCriado);
    }
};

// Supplies main() with the application object and runs the private slots. A slot ending in _data
// fills the rows for the slot of the same name, which then runs once per row.
QTEST_MAIN(LifecycleTest)
#include "lifecycle_test.moc"
