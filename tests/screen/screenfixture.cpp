/*
 * Builds a complete working environment for tests of the real screen and replaces its dialogs with
 * scripted ones. The fixture's constructor creates the database, folders and template, starts the
 * server, writes settings that carry its port, then signs the host in. Tests queue dialog answers
 * beforehand and read the recorded texts and requests afterwards. Failures of the setup itself are
 * thrown as std::runtime_error, so they end the test instead of passing for screen behaviour.
 */
#include "screenfixture.h"

#include "host/base/dbgeral.h"
#include "host/base/session.h"
#include "platform/core/hosterror.h"
#include "platform/core/settings.h"
#include "screen/exportalistapr.h"
#include "screen/package.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <stdexcept>

namespace xpl::test {

ScriptedDialogs::ScriptedDialogs()
{
    // The fixture holds this object as a member, so it is installed before the constructor's body
    // runs and can answer the sign-in there.
    DialogService::install(this);
}

ScriptedDialogs::~ScriptedDialogs()
{
    // Uninstalls the service, so no pointer to the destroyed object stays behind.
    DialogService::install(nullptr);
}

int ScriptedDialogs::message(const QString &text, MessageType, MessageButtons buttons, int)
{
    texts << text;
    // A message without a Yes button is a plain notice: it returns Ok and uses up no queued
    // answer.
    if (!buttons.testFlag(MessageButton::Yes))
        return ModalResult::Ok;
    if (answers.empty()) {
        // A question the test did not script is answered Yes, but never without end: a retry
        // loop that keeps asking would otherwise hang the test.
        if (unscriptedQuestionLimit-- <= 0)
            throw std::runtime_error("too many unscripted questions: " + text.toStdString());
        return ModalResult::Yes;
    }
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

std::optional<QString> ScriptedDialogs::selectDirectory(const QString &)
{
    // Checked before the queue, so a simulated failure leaves the scripted folders for later
    // calls.
    if (failFolderDialog)
        throw HostError(QStringLiteral("Acesso negado."));
    if (folders.empty())
        return std::nullopt;
    auto folder = folders.front();
    folders.pop_front();
    return folder;
}

// The request is recorded even when the lookup is cancelled. A queued nullopt cancels one lookup
// and lets the next one take the following pick, which an empty queue cannot express.
std::optional<QStringList> ScriptedDialogs::lookup(const LookupRequest &request)
{
    lookups.push_back(request);
    if (picks.empty())
        return std::nullopt;
    auto pick = picks.front();
    picks.pop_front();
    return pick;
}

std::optional<SignInAnswer> ScriptedDialogs::signIn(const SignInRequest &request)
{
    signInRequests.push_back(request);
    if (signIns.empty())
        return std::nullopt;
    auto answer = signIns.front();
    signIns.pop_front();
    return answer;
}

namespace {
// Runs a helper program to its end, for at most 60 seconds. Failing to start, timing out, crashing
// and a nonzero exit code all throw, with the program's merged output as the reason.
void runTool(const QString &program, const QStringList &args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        throw std::runtime_error(
            (program + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAll())).toStdString());
}
} // namespace

ScreenFixture::ScreenFixture(const QString &idSisDos, const QString &extraHostSettings,
                             const QString &extraServerSettings)
{
    const QString bin = QStringLiteral(XPL_BINARY_DIR "/bin/");
    runTool(bin + QStringLiteral("xplmakedb"),
            {QStringLiteral("--sqlite"), databasePath(), QStringLiteral("--replace"),
             QStringLiteral("--idsisdos"), idSisDos});
    QDir(folder()).mkpath(QStringLiteral("templates"));
    QDir(folder()).mkpath(QStringLiteral("export"));
    QDir(folder()).mkpath(QStringLiteral("work"));
    runTool(bin + QStringLiteral("maketemplate"), {QStringLiteral(XPL_SOURCE_DIR "/db/u400_fields.csv"),
                                                   templateFolder() + QStringLiteral("/U400.dbf")});

    AppServerProcess::Options options;
    options.databasePath = databasePath();
    options.extraSettings = extraServerSettings;
    mServer = std::make_unique<AppServerProcess>(options);
    // The server must be running before the settings are written, because they need its port.
    mServer->start();

    writeHostSettings(extraHostSettings);
    HostSettings::load(folder() + QStringLiteral("/host.ini"));
    dtmDBGeral().open(HostSettings::file().database());
    // Only one answer is queued, so a refused sign-in meets an empty queue at the next dialog,
    // counts as cancelled and throws here with the texts shown.
    dialogs.signIns.push_back({mServer->userName(), mServer->userPassword()});
    if (!SignInHost())
        throw std::runtime_error("the host did not sign in: " + dialogs.texts.join(u'\n').toStdString());
}

ScreenFixture::~ScreenFixture()
{
    // The screen goes first, while the session, database and server it uses still exist.
    closeScreen();
    HostSession::set({});
    dtmDBGeral().close();
}

void ScreenFixture::writeHostSettings(const QString &extra)
{
    QFile file(folder() + QStringLiteral("/host.ini"));
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write host.ini");
    // The port is filled in before the extra text is appended, so a "%1" in the extra text stays
    // as it is. That text follows the [Transfer] section, so settings for another section must
    // bring their own header.
    const QString text = QStringLiteral("[AppServer]\nHost=127.0.0.1\nPort=%1\n"
                                        "[Client]\nBranch=0003\nWorkingDirectory=work/\n"
                                        "[Export]\nTemplateDirectory=templates/\n"
                                        "[Database]\nDriver=QSQLITE\nDatabase=empresa.db\n"
                                        "[Transfer]\nDelayUnitMs=1\n")
                             .arg(mServer->port()) +
                         extra;
    file.write(text.toUtf8());
}

TfrmExportaListaPr *ScreenFixture::open()
{
    IniProc();
    // Activates directly instead of waiting for the window system, so the activation's exceptions
    // reach the test.
    if (frmExportaListaPr)
        frmExportaListaPr->FormActivate();
    QCoreApplication::processEvents();
    return frmExportaListaPr;
}

void ScreenFixture::closeScreen()
{
    if (boIdCriado && frmExportaListaPr)
        frmExportaListaPr->close();
    // processEvents() alone does not run deferred deletes outside an event loop, so they are sent
    // explicitly. Several rounds also catch events posted by the deletions themselves.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

void ScreenFixture::exec(const QString &sql)
{
    // Uses the default database connection of the test process, so it works only while that
    // connection is open.
    QSqlQuery query(QSqlDatabase::database());
    if (!query.exec(sql))
        throw std::runtime_error(query.lastError().text().toStdString());
}

QString ScreenFixture::exportFolder() const
{
    return folder() + QStringLiteral("/export");
}

QString ScreenFixture::templateFolder() const
{
    return folder() + QStringLiteral("/templates");
}

QString ScreenFixture::databasePath() const
{
    return folder() + QStringLiteral("/empresa.db");
}

} // namespace xpl::test
