// The checks that guard an export, on the real screen: their messages in the export order, the
// control that gets the focus, and the export folder remembered locally and on the server.
#include "support/screen/formdriver.h"

#include "engine/selection/inputchecks.h"
#include "host/base/abort.h"
#include "host/ui/btnpesquisa.h"
#include "host/ui/dateeditplus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QRadioButton>
#include <functional>

using namespace xpl;
using namespace xpl::test;

namespace {
// The six checks in the order the export command runs them.
void runExportChecks(ExportContext &ctx)
{
    // A check that fails shows its message, moves the focus and throws EAbort, so the checks below
    // it do not run. That is why the order here decides which message the user sees when several
    // inputs are wrong at once.
    Vd_Regiao(ctx.screen(), ctx.messages(), ctx.selection());
    // The last argument states whether an empty field is a fault. The export passes true, whereas
    // leavingAFieldEmptyIsAccepted passes false and expects the same empty fields to go through.
    Vd_DtIni(ctx.screen(), ctx.messages(), true);
    Vd_DtFin(ctx.screen(), ctx.messages(), true);
    Vd_Comprador(ctx.screen(), ctx.messages(), ctx.selection());
    Vd_Lista(ctx.screen(), ctx.messages(), ctx.selection());
    Vd_Diretorio(ctx.screen(), ctx.messages(), ctx.state(), ctx.server(), true);
}

// Reads back what the server side has remembered, past the screen's own data set. An invalid or
// null value becomes an empty string through toString, and missingFolderKeepsTheFocusInTheEdit
// relies on that to see that nothing was stored.
QString storedFolder()
{
    return scalar(QStringLiteral("SELECT DSDIRETORIO FROM DIRETORIO WHERE CDPROGRAMA = 'XPL04810'"))
        .toString();
}

// A screen with every input acceptable: December 2026, all filters, an existing folder.
TfrmExportaListaPr *openFilledIn(ScreenFixture &fixture)
{
    TfrmExportaListaPr *s = openActive(fixture);
    const FormDriver form(s);
    if (!s)
        return nullptr;
    // The focus is parked on the error list before the fields are filled. Passing cases expect to
    // find it still there, and tests that leave a field move the focus back to this same control
    // to trigger the exit.
    focusOn(form.lsbErros());
    // The whole month leaves room for the date cases: a final date of 30 November falls before the
    // initial date, while 1 December equals it and must still pass.
    form.depDtInicial()->SetDate(QDate(2026, 12, 1));
    form.depDtFinal()->SetDate(QDate(2026, 12, 31));
    form.medDiretorio()->setText(fixture.exportFolder());
    return s;
}
} // namespace

// Each test opens its own ScreenFixture, so the recorded dialog texts start out empty and can be
// compared as a complete list instead of searched for one message.
class ChecksTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Table-driven: every row starts from the acceptable screen, spoils it through its setup, runs
    // all the checks and then compares four results, namely whether they passed, which messages
    // appeared, where the focus is and, after a pass, which folder was stored.
    void exportChecksStopAtTheFirstFaultAndFocusItsControl()
    {
        using Setup = std::function<void(TfrmExportaListaPr *, ScreenFixture &)>;
        struct Case
        {
            const char *name;
            // The fixture is handed over along with the screen because the folder cases build
            // their paths below its export folder.
            Setup setup;
            const char *message; // nullptr: every check passes
            const char *focus;   // object name of the control given the focus
        };
        const Case cases[] = {
            {"all acceptable", [](auto *, auto &) {}, nullptr, "lsbErros"},
            {"regions on Lista, none picked", [](auto *s, auto &) { FormDriver(s).rbtLista()->click(); },
             "Região deve ser informada.", "rbtLista"},
            {"regions picked",
             [](auto *s, auto &) {
                 // The click has to come before the pick is written, because choosing "Lista"
                 // empties stRegiao. In the reverse order the row would have nothing picked and
                 // fail like the one above it.
                 FormDriver(s).rbtLista()->click();
                 FormDriver(s).ctx().selection().stRegiao = QStringLiteral("'SUL'");
             },
             nullptr, "lsbErros"},
            {"initial date empty", [](auto *s, auto &) { FormDriver(s).depDtInicial()->clear(); },
             "Data de validade inicial deve ser informada.", "depDtInicial"},
            {"final date a day before the initial one",
             [](auto *s, auto &) { FormDriver(s).depDtFinal()->SetDate(QDate(2026, 11, 30)); },
             "Data de validade inicial deve ser menor ou igual a data de validade final.", "depDtInicial"},
            {"equal dates", [](auto *s, auto &) { FormDriver(s).depDtFinal()->SetDate(QDate(2026, 12, 1)); },
             nullptr, "lsbErros"},
            {"final date empty", [](auto *s, auto &) { FormDriver(s).depDtFinal()->clear(); },
             "Data de validade final deve ser informada.", "depDtFinal"},
            {"initial date not a date",
             [](auto *s, auto &) { FormDriver(s).depDtInicial()->setText(QStringLiteral("32/12/2026")); },
             "Data inválida: '32/12/2026'.", "depDtInicial"},
            {"final date not a date",
             [](auto *s, auto &) { FormDriver(s).depDtFinal()->setText(QStringLiteral("00/00/0000")); },
             "Data inválida: '00/00/0000'.", "depDtFinal"},
            {"buyers on Lista, none picked", [](auto *s, auto &) { FormDriver(s).rbtListaComp()->click(); },
             "Comprador deve ser informado.", "rbtListaComp"},
            {"price lists on Lista, none picked",
             [](auto *s, auto &) { FormDriver(s).rbtListaLista()->click(); },
             "Lista de Preços deve ser informada.", "rbtListaLista"},
            {"folder empty", [](auto *s, auto &) { FormDriver(s).medDiretorio()->clear(); },
             "Diretório destino deve ser informado.", "medDiretorio"},
            {"folder blank",
             [](auto *s, auto &) { FormDriver(s).medDiretorio()->setText(QStringLiteral("   ")); },
             "Diretório destino deve ser informado.", "medDiretorio"},
            {"folder missing",
             [](auto *s, auto &f) {
                 // This subfolder is never created, so the text is well formed and only the
                 // existence check can reject it.
                 FormDriver(s).medDiretorio()->setText(f.exportFolder() + QStringLiteral("/nao-existe"));
             },
             "Diretório não existe.", "medDiretorio"},
            {"folder is a file",
             [](auto *s, auto &f) {
                 // Opening for writing creates the file on disk. The QFile destructor closes it
                 // without removing it, so the path still exists, as a file, when the check looks
                 // at it.
                 QFile file(f.exportFolder() + QStringLiteral("/arquivo"));
                 QVERIFY(file.open(QIODevice::WriteOnly));
                 FormDriver(s).medDiretorio()->setText(file.fileName());
             },
             "O destino %1 é um arquivo, não um diretório.", "medDiretorio"},
            {"several faults",
             [](auto *s, auto &) {
                 // Region, initial date, buyer and folder are all wrong here, yet only the region
                 // message is expected. A check that reported without throwing would add a second
                 // text and fail the list comparison below.
                 FormDriver(s).rbtLista()->click();
                 FormDriver(s).depDtInicial()->clear();
                 FormDriver(s).rbtListaComp()->click();
                 FormDriver(s).medDiretorio()->clear();
             },
             "Região deve ser informada.", "rbtLista"},
        };
        for (const Case &c : cases) {
            // A new fixture per row keeps messages, focus and typed values of one case from
            // reaching the next.
            ScreenFixture fixture;
            TfrmExportaListaPr *s = openFilledIn(fixture);
            QVERIFY(s);
            const FormDriver form(s);
            c.setup(s, fixture);
            bool passed = true;
            // Only EAbort counts as a failed check. Another exception type leaves the loop and
            // fails the test instead of being taken for a rejected input.
            try {
                runExportChecks(form.ctx());
            } catch (const EAbort &) {
                passed = false;
            }
            // A row without a message must pass and a row with one must abort, so the null pointer
            // serves as the expected outcome as well as the missing text.
            QVERIFY2(passed == !c.message, c.name);
            // %1 in a message stands for the folder typed into the edit.
            QString message = QString::fromUtf8(c.message);
            // The marker is looked for first because QString::arg prints a warning when the string
            // has no place to fill.
            if (message.contains(QLatin1String("%1")))
                message = message.arg(form.medDiretorio()->text());
            // The complete list is compared: exactly one text for a fault and none for a pass, so
            // a message shown twice fails too.
            const QStringList expected = c.message ? QStringList{message} : QStringList{};
            QVERIFY2(fixture.dialogs.texts == expected,
                     qPrintable(QString::fromUtf8(c.name) + QStringLiteral(": ") +
                                fixture.dialogs.texts.join(QLatin1Char('/'))));
            // focusWidget returns null when no widget of the application has the focus, hence the
            // test on the pointer before its name is read.
            QWidget *focused = QApplication::focusWidget();
            QVERIFY2(focused && focused->objectName() == QLatin1String(c.focus), c.name);
            // The folder check comes last and also remembers the folder, so a run that passes must
            // have left it on the server. Failed rows are not examined for this.
            if (passed)
                QVERIFY2(storedFolder() == fixture.exportFolder(), c.name);
        }
    }

    // Covers both routes to a check on leaving: the direct call with the flag false, and a real
    // focus change on the open screen.
    void leavingAFieldEmptyIsAccepted()
    {
        ScreenFixture fixture;
        TfrmExportaListaPr *s = openFilledIn(fixture);
        QVERIFY(s);
        const FormDriver form(s);
        form.depDtInicial()->clear();
        form.depDtFinal()->clear();
        form.medDiretorio()->clear();
        // An existing row makes the last comparison meaningful. Had the empty folder been written
        // or the row deleted, '/antes' would no longer be read back.
        fixture.exec(
            QStringLiteral("INSERT INTO DIRETORIO (CDPROGRAMA, DSDIRETORIO) VALUES ('XPL04810', '/antes')"));
        // No try block is needed: an EAbort from any of these three calls would escape the test
        // and fail it.
        Vd_DtIni(form.ctx().screen(), form.ctx().messages(), false);
        Vd_DtFin(form.ctx().screen(), form.ctx().messages(), false);
        Vd_Diretorio(form.ctx().screen(), form.ctx().messages(), form.ctx().state(), form.ctx().server(),
                     false);
        // Each field takes the focus and then loses it to the error list while still empty, which
        // runs the screen's own exit handling rather than the check function alone.
        for (QWidget *field :
             {static_cast<QWidget *>(form.depDtInicial()), static_cast<QWidget *>(form.depDtFinal()),
              static_cast<QWidget *>(form.medDiretorio())}) {
            focusOn(field);
            focusOn(form.lsbErros());
        }
        QVERIFY(fixture.dialogs.texts.isEmpty());
        QCOMPARE(storedFolder(), QStringLiteral("/antes")); // an empty folder is not remembered
    }

    // Leaves the edit twice with the same text. Deleting the server row before each exit shows
    // that the second one stores the folder again even though nothing was typed in between.
    void leavingTheFolderEditRemembersItEveryTime()
    {
        ScreenFixture fixture;
        TfrmExportaListaPr *s = openFilledIn(fixture);
        QVERIFY(s);
        const FormDriver form(s);
        const QString folder = fixture.exportFolder();
        for (int exit = 0; exit < 2; ++exit) {
            fixture.exec(QStringLiteral("DELETE FROM DIRETORIO"));
            focusOn(form.medDiretorio());
            focusOn(form.lsbErros());
            QCOMPARE(storedFolder(), folder);
            // The screen's local data set must agree with the server, since Vd_Diretorio is given
            // both the state and the server and updates the two together.
            QCOMPARE(form.ctx().state().directories().fieldAsString(QStringLiteral("DSDIRETORIO")), folder);
        }
        QVERIFY(fixture.dialogs.texts.isEmpty());
    }

    void longFolderIsRememberedAsItsFirstHundredCharacters()
    {
        ScreenFixture fixture;
        TfrmExportaListaPr *s = openFilledIn(fixture);
        QVERIFY(s);
        const FormDriver form(s);
        QString folder = fixture.exportFolder() + QStringLiteral("/");
        // Pads the path to exactly 120 characters: an export folder that takes 30 with its slash
        // gets 90 times 'p'. If the base path were already longer than 120, no padding could
        // correct it and the comparison below would stop the test.
        folder += QString(120 - folder.size(), QLatin1Char('p'));
        QCOMPARE(folder.size(), 120);
        // The long folder has to exist, otherwise leaving the edit would report a missing
        // directory and never reach the remembering.
        QVERIFY(QDir().mkpath(folder));
        focusOn(form.medDiretorio());
        form.medDiretorio()->setText(folder);
        focusOn(form.lsbErros());
        QVERIFY(fixture.dialogs.texts.isEmpty());
        // Only the remembered copies are cut to 100 characters. The edit keeps all 120, so the
        // export still goes to the folder the user entered.
        QCOMPARE(form.medDiretorio()->text(), folder);
        QCOMPARE(form.ctx().state().directories().fieldAsString(QStringLiteral("DSDIRETORIO")),
                 folder.left(100));
        QCOMPARE(storedFolder(), folder.left(100));
        QCOMPARE(form.ctx().state().directories().recordCount(), 1);
    }

    // A relative folder is resolved where it was found, and the edit, the record and the server
    // all keep that one folder: the template copy changes the current directory afterwards.
    void relativeFolderIsMadeAbsoluteWhereItWasFound()
    {
        ScreenFixture fixture;
        TfrmExportaListaPr *s = openFilledIn(fixture);
        QVERIFY(s);
        const FormDriver form(s);
        const QString folder = fixture.exportFolder();
        const QString before = QDir::currentPath();
        // With the parent as current directory, a relative text finds the folder: for /tmp/abc the
        // current directory becomes /tmp and the edit receives "./abc".
        QVERIFY(QDir::setCurrent(QFileInfo(folder).path()));
        form.medDiretorio()->setText(QStringLiteral("./") + QFileInfo(folder).fileName());
        Vd_Diretorio(form.ctx().screen(), form.ctx().messages(), form.ctx().state(), form.ctx().server(),
                     true);
        // Restored ahead of the comparisons, because a failing QVERIFY or QCOMPARE returns from
        // the test at once and would leave the changed directory to the tests that follow.
        QDir::setCurrent(before);
        QVERIFY(fixture.dialogs.texts.isEmpty());
        // The edit itself is rewritten to the absolute path, without the leading "./", so later
        // readers of the text do not depend on the current directory.
        QCOMPARE(form.medDiretorio()->text(), folder);
        QCOMPARE(form.ctx().state().directories().fieldAsString(QStringLiteral("DSDIRETORIO")), folder);
        QCOMPARE(storedFolder(), folder);
    }

    void folderWithShellAndSqlCharactersIsOnlyAName()
    {
        ScreenFixture fixture;
        TfrmExportaListaPr *s = openFilledIn(fixture);
        QVERIFY(s);
        const FormDriver form(s);
        // The single quote would end an SQL literal, and the $( ) and backtick parts would run as
        // commands if the text passed through a shell. The name has no further slash, so it is a
        // single directory.
        const QString folder =
            fixture.exportFolder() + QStringLiteral("/a'; DROP TABLE DIRETORIO; --$(touch x)`y` \"z\"");
        QVERIFY(QDir().mkpath(folder));
        form.medDiretorio()->setText(folder);
        Vd_Diretorio(form.ctx().screen(), form.ctx().messages(), form.ctx().state(), form.ctx().server(),
                     true);
        // This covers two things: the text came through unchanged, and the DIRETORIO table still
        // exists, since the query reads from it.
        QCOMPARE(storedFolder(), folder);
        // The embedded touch command would have created a file named x in the current directory.
        QVERIFY(!QFile::exists(QStringLiteral("x")));
        QVERIFY(fixture.dialogs.texts.isEmpty());
    }

    void missingFolderKeepsTheFocusInTheEdit()
    {
        ScreenFixture fixture;
        TfrmExportaListaPr *s = openFilledIn(fixture);
        QVERIFY(s);
        const FormDriver form(s);
        focusOn(form.medDiretorio());
        form.medDiretorio()->setText(fixture.exportFolder() + QStringLiteral("/nao-existe"));
        // Tries to leave the edit. The failed check answers with its message and puts the focus
        // back, and the rejected path must not be stored.
        focusOn(form.lsbErros());
        QCOMPARE(fixture.dialogs.texts, QStringList{QString::fromUtf8("Diretório não existe.")});
        QVERIFY(form.medDiretorio()->hasFocus());
        QVERIFY(storedFolder().isEmpty());
    }

    void switchingToAnotherWindowIsNotLeavingTheEdit()
    {
        // Otherwise the message box of a failed check would run the check again.
        ScreenFixture fixture;
        TfrmExportaListaPr *s = openFilledIn(fixture);
        QVERIFY(s);
        const FormDriver form(s);
        focusOn(form.medDiretorio());
        form.medDiretorio()->setText(fixture.exportFolder() + QStringLiteral("/nao-existe"));
        // A second top-level window takes the activation, so the edit loses the focus without the
        // user having moved to another control of the screen.
        QWidget other;
        other.show();
        other.activateWindow();
        // The window system activates windows asynchronously, so the test waits for it. Looking at
        // the messages earlier could pass simply because the focus had not moved yet.
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(fixture.dialogs.texts.isEmpty());
        s->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s));
        QVERIFY(form.medDiretorio()->hasFocus());
        // Now the edit is really left, and the message appears. Comparing the whole list also
        // shows that the two window switches added none.
        focusOn(form.lsbErros());
        QCOMPARE(fixture.dialogs.texts, QStringList{QString::fromUtf8("Diretório não existe.")});
    }

    void serverFailureWhileRememberingFocusesTheEdit()
    {
        ScreenFixture fixture;
        TfrmExportaListaPr *s = openFilledIn(fixture);
        QVERIFY(s);
        const FormDriver form(s);
        // The server is stopped only after the screen is open and filled in. The folder exists and
        // passes its checks, so the failure comes from remembering it.
        fixture.server().stop();
        QVERIFY_THROWS_EXCEPTION(EAbort, Vd_Diretorio(form.ctx().screen(), form.ctx().messages(),
                                                      form.ctx().state(), form.ctx().server(), true));
        // Only the number of messages is fixed, not the wording, because the text comes from the
        // failed call.
        QCOMPARE(fixture.dialogs.texts.size(), 1);
        QVERIFY(form.medDiretorio()->hasFocus());
    }

    // Three outcomes of the browse dialog: an error, a cancel and a chosen path. The chosen path
    // does not exist and is still copied into the edit, since existence is checked on leaving the
    // field and not here.
    void folderDialogFillsTheEditOrFailsQuietly()
    {
        struct Case
        {
            const char *name;
            bool fails;
            // An empty optional means the dialog was cancelled; a value is the folder it returned.
            std::optional<QString> chosen;
            QStringList messages;
            bool editChanges;
        };
        const Case cases[] = {
            {"fails", true, std::nullopt, {QStringLiteral("Acesso negado.")}, false},
            {"cancelled", false, std::nullopt, {}, false},
            {"folder typed that does not exist", false, QStringLiteral("/nao/existe/ainda"), {}, true},
        };
        for (const Case &c : cases) {
            ScreenFixture fixture;
            TfrmExportaListaPr *s = openFilledIn(fixture);
            QVERIFY(s);
            const FormDriver form(s);
            fixture.dialogs.failFolderDialog = c.fails;
            fixture.dialogs.folders.push_back(c.chosen);
            const QString before = form.medDiretorio()->text();
            form.btpDiretorioClick(); // never throws
            QVERIFY2(fixture.dialogs.texts == c.messages, c.name);
            // The optional is read only when editChanges is true, and the one row that sets it
            // also carries a value.
            QVERIFY2(form.medDiretorio()->text() == (c.editChanges ? *c.chosen : before), c.name);
        }
    }

    void folderPickedButMissingIsReportedOnLeavingTheEdit()
    {
        ScreenFixture fixture;
        TfrmExportaListaPr *s = openFilledIn(fixture);
        QVERIFY(s);
        const FormDriver form(s);
        focusOn(form.medDiretorio());
        fixture.dialogs.folders.push_back(QStringLiteral("/nao/existe/ainda"));
        // A real mouse click is needed because it applies the button's focus policy. If the button
        // took the focus, the edit would be left and the missing folder reported before the user
        // had finished.
        QTest::mouseClick(form.btpDiretorio(), Qt::LeftButton);
        QCOMPARE(form.medDiretorio()->text(), QStringLiteral("/nao/existe/ainda"));
        QVERIFY(fixture.dialogs.texts.isEmpty());
        QVERIFY(form.medDiretorio()->hasFocus()); // the browse button takes no focus
        focusOn(form.lsbErros());
        QCOMPARE(fixture.dialogs.texts, QStringList{QString::fromUtf8("Diretório não existe.")});
    }
};

// QTEST_MAIN supplies the main function with the QApplication that widgets need. The .moc file is
// included below because the class with Q_OBJECT is declared in a .cpp file.
QTEST_MAIN(ChecksTest)
#include "checks_test.moc"
