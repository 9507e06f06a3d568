#include "clienvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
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
const QString binDir = QStringLiteral(XPL_BINARY_DIR "/bin/");

void runTool(const QString &program, const QStringList &args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(5000);
        throw std::runtime_error(
            (program + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAll())).toStdString());
    }
}

// A connection of its own for each use, so the test never shares the server's database handle.
template <class F> void withDatabase(const QString &path, F &&use)
{
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            throw std::runtime_error(db.lastError().text().toStdString());
        use(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}
} // namespace

CliEnvironment::CliEnvironment() : CliEnvironment(Options{}) {}

CliEnvironment::CliEnvironment(const Options &options)
{
    if (!mFolder.isValid())
        throw std::runtime_error("no temporary folder");
    runTool(binDir + QStringLiteral("xplmakedb"),
            {QStringLiteral("--sqlite"), databasePath(), QStringLiteral("--replace"),
             QStringLiteral("--idsisdos"), options.idSisDos});
    for (const QString &sql : options.setupSql)
        exec(sql);
    QDir(folder()).mkpath(QStringLiteral("templates"));
    QDir(folder()).mkpath(QStringLiteral("work"));
    runTool(binDir + QStringLiteral("maketemplate"), {QStringLiteral(XPL_SOURCE_DIR "/db/u400_fields.csv"),
                                                      folder() + QStringLiteral("/templates/U400.dbf")});

    AppServerProcess::Options serverOptions;
    serverOptions.databasePath = databasePath();
    serverOptions.extraSettings = options.extraServerSettings;
    mServer = std::make_unique<AppServerProcess>(serverOptions);
    mServer->start();
    writeSettings(QStringLiteral("host.ini"), mServer->port());
}

QString CliEnvironment::writeSettings(const QString &name, int port, const QString &extra,
                                      bool servicePassword) const
{
    const QString path = folder() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the host settings");
    // The service user's password sits in the file, which only its owner may read.
    const QString text =
        QStringLiteral("[AppServer]\nHost=127.0.0.1\nPort=%1\nUser=%2\n%3"
                       "[Client]\nBranch=0003\nWorkingDirectory=work/\n"
                       "[Export]\nTemplateDirectory=templates/\n"
                       "[Database]\nDriver=QSQLITE\nDatabase=empresa.db\n"
                       "[Transfer]\nDelayUnitMs=1\n")
            .arg(port)
            .arg(mServer->userName(),
                 servicePassword ? QStringLiteral("Password=%1\n").arg(mServer->userPassword()) : QString()) +
        extra;
    file.write(text.toUtf8());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

QString CliEnvironment::newExportFolder(const QString &name) const
{
    const QString path = folder() + QStringLiteral("/export-") + name;
    QDir(path).removeRecursively();
    if (!QDir().mkpath(path))
        throw std::runtime_error("cannot create the export folder");
    return path;
}

CliRun CliEnvironment::run(const QStringList &arguments, const QStringList &environment) const
{
    return runRaw(QStringList{QStringLiteral("--settings"), settingsPath()} + arguments, environment);
}

CliRun CliEnvironment::runRaw(const QStringList &arguments, const QStringList &environment)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XPL_HOST_SETTINGS"));
    for (const QString &entry : environment) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        env.insert(entry.left(equals), entry.mid(equals + 1));
    }
    process.setProcessEnvironment(env);
    process.start(binDir + QStringLiteral("xplexport"), arguments);
    CliRun result;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(5000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

QString CliEnvironment::query(const QString &sql) const
{
    QString value;
    withDatabase(databasePath(), [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (!q.exec(sql))
            throw std::runtime_error(q.lastError().text().toStdString());
        if (q.next())
            value = q.value(0).toString();
    });
    return value;
}

void CliEnvironment::exec(const QString &sql) const
{
    withDatabase(databasePath(), [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        if (!q.exec(sql))
            throw std::runtime_error(q.lastError().text().toStdString());
    });
}

QJsonObject readDbf(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(XPL_SOURCE_DIR "/tests/platform/dbf/readdbf.py"), path});
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(5000);
        throw std::runtime_error(("readdbf failed: " + process.readAllStandardError()).toStdString());
    }
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object().value(path).toObject();
}

int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        throw std::runtime_error("no socket");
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
