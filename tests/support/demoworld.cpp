/*
 * Sets up a temporary folder with a demo database, a template table, a running application server
 * and a settings file, and can turn the test process into that server's client. The constructor
 * works in dependency order, since the settings file needs the port of a started server.
 * openHost() then loads that file, opens the general database and signs in. From that moment
 * mHostOpen sends exec() and query() through the host's connection instead of a private one, and
 * makes the destructor undo the sign-in.
 */
#include "support/demoworld.h"

#include "platform/sql/databaselease.h"

#include "host/base/dbgeral.h"
#include "host/base/session.h"
#include "platform/core/settings.h"
#include "support/scripteddialogs.h"
#include "support/toolrunner.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace xpl::test {

namespace {
// A connection of its own for each use, so the test never shares the server's database handle.
template <class F> void withDatabase(const QString &path, F &&use)
{
    // A fresh UUID as the connection name means that a call never replaces a connection already
    // registered with Qt.
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            throw std::runtime_error(db.lastError().text().toStdString());
        use(db);
        db.close();
    }
    // Runs after the block so that db no longer exists; Qt requires that before a connection is
    // removed. If use throws, this line is skipped and the name stays registered.
    QSqlDatabase::removeDatabase(name);
}
} // namespace

DemoWorld::DemoWorld() : DemoWorld(Options{}) {}

DemoWorld::DemoWorld(const Options &options) : mHostUser(options.hostUser)
{
    if (!mFolder.isValid())
        throw std::runtime_error("no temporary folder");
    runTool(buildTool(QStringLiteral("xplmakedb")),
            {QStringLiteral("--sqlite"), databasePath(), QStringLiteral("--replace"),
             QStringLiteral("--idsisdos"), options.idSisDos});
    // mHostOpen is still false here, so each statement runs on a private connection that is closed
    // again before the server starts.
    for (const QString &sql : options.setupSql)
        exec(sql);
    for (const char *sub : {"templates", "export", "work"})
        QDir(folder()).mkpath(QLatin1String(sub));
    runTool(buildTool(QStringLiteral("maketemplate")), {QStringLiteral(XPL_SOURCE_DIR "/db/u400_fields.csv"),
                                                        templateFolder() + QStringLiteral("/U400.dbf")});

    AppServerProcess::Options serverOptions;
    serverOptions.databasePath = databasePath();
    serverOptions.extraSettings = options.extraServerSettings;
    mServer = std::make_unique<AppServerProcess>(serverOptions);
    mServer->start();
    // Comes last because the port is known only once the server has started.
    writeSettings(QStringLiteral("host.ini"), mServer->port(), options.extraHostSettings);
}

DemoWorld::~DemoWorld()
{
    // A world that never reached the end of the database opening in openHost() has no host state
    // to undo.
    if (!mHostOpen)
        return;
    // This body runs before the members are destroyed, so the session is cleared and the database
    // closed while the server object and the folder still exist.
    HostSession::set({});
    dtmDBGeral().close();
}

void DemoWorld::openHost(ScriptedDialogs &dialogs)
{
    HostSettings::load(settingsPath());
    dtmDBGeral().open(HostSettings::file().database());
    // Set before the sign-in, so a failed sign-in still has the database closed by the destructor.
    mHostOpen = true;
    // The answer must be queued before SignInHost() runs, as the sign-in takes it from the
    // scripted dialogs.
    dialogs.signIns.push_back({mServer->userName(), mServer->userPassword()});
    if (!SignInHost())
        throw std::runtime_error("the host did not sign in: " + dialogs.texts.join(u'\n').toStdString());
}

QString DemoWorld::writeSettings(const QString &name, int port, const QString &extra,
                                 std::optional<HostUser> user) const
{
    const QString path = folder() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the host settings");
    QString userLines;
    // An explicit user wins over the one given to the constructor. Asked adds no lines, so the
    // file names nobody.
    switch (user.value_or(mHostUser)) {
    case HostUser::Asked:
        break;
    case HostUser::Service:
        userLines =
            QStringLiteral("User=%1\nPassword=%2\n").arg(mServer->userName(), mServer->userPassword());
        break;
    case HostUser::ServiceWithoutPassword:
        userLines = QStringLiteral("User=%1\n").arg(mServer->userName());
        break;
    }
    // The user lines must follow directly on Port to fall in the [AppServer] group. The extra text
    // comes last, so keys in it without a group header of their own land in [Transfer].
    const QString text = QStringLiteral("[AppServer]\nHost=127.0.0.1\nPort=%1\n").arg(port) + userLines +
                         QStringLiteral("[Client]\nBranch=0003\nWorkingDirectory=work/\n"
                                        "[Export]\nTemplateDirectory=templates/\n"
                                        "[Database]\nDriver=QSQLITE\nDatabase=empresa.db\n"
                                        "[Transfer]\nDelayUnitMs=1\n") +
                         extra;
    file.write(text.toUtf8());
    // A password sits in the file, which only its owner may read.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

QString DemoWorld::newExportFolder(const QString &name) const
{
    const QString path = folder() + QStringLiteral("/export-") + name;
    // Clears what an earlier call with the same name left, so the folder is empty each time.
    QDir(path).removeRecursively();
    if (!QDir().mkpath(path))
        throw std::runtime_error("cannot create the export folder");
    return path;
}

void DemoWorld::exec(const QString &sql) const
{
    const auto run = [&sql](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (!q.exec(sql))
            throw std::runtime_error(q.lastError().text().toStdString());
    };
    if (mHostOpen) {
        // The host opens its connection only while a query runs; a lease opens it for this one.
        DatabaseLease lease{QString()};
        QSqlDatabase db = lease.database();
        run(db);
    } else {
        withDatabase(databasePath(), run);
    }
}

QString DemoWorld::query(const QString &sql) const
{
    QString value;
    const auto run = [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (!q.exec(sql))
            throw std::runtime_error(q.lastError().text().toStdString());
        // No row leaves value as a null string, and an SQL NULL also reads as an empty one, so
        // callers cannot tell the two apart.
        if (q.next())
            value = q.value(0).toString();
    };
    if (mHostOpen) {
        // The host opens its connection only while a query runs; a lease opens it for this one.
        DatabaseLease lease{QString()};
        QSqlDatabase db = lease.database();
        run(db);
    } else {
        withDatabase(databasePath(), run);
    }
    return value;
}

int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        throw std::runtime_error("no socket");
    // The zeroed address leaves the port at 0, which asks the system to pick a free one;
    // getsockname() then reads back which it chose.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0;
    ::close(fd);
    if (!bound)
        throw std::runtime_error("no free loopback port");
    return ntohs(address.sin_port);
}

} // namespace xpl::test
