#pragma once

#include "appserverprocess.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace xpl::test {

// What one run of xplexport left: its exit code and both output streams.
struct CliRun
{
    int exitCode = -1; // -1: crashed or killed after the time bound
    QString out;
    QString err;
};

// A complete host for the headless command: a demo company database made by xplmakedb, the
// template table made by maketemplate, a real application server on a free loopback port and
// the host client's settings file pointing at both.
class CliEnvironment
{
public:
    struct Options
    {
        QString idSisDos = QStringLiteral("2");
        QString extraServerSettings; // e.g. a [Packages] group
        QStringList setupSql;        // run on the database before the server starts
    };

    CliEnvironment();
    explicit CliEnvironment(const Options &options);

    // Runs xplexport with --settings <host.ini> and the arguments (bounded time, killed after).
    CliRun run(const QStringList &arguments, const QStringList &environment = {}) const;
    // Runs xplexport exactly with these arguments and environment additions.
    static CliRun runRaw(const QStringList &arguments, const QStringList &environment = {});

    // Runs SQL on the company database; the first column of the first row of a query.
    QString query(const QString &sql) const;
    void exec(const QString &sql) const;

    QString folder() const { return mFolder.path(); }
    QString settingsPath() const { return folder() + QStringLiteral("/host.ini"); }
    QString databasePath() const { return folder() + QStringLiteral("/empresa.db"); }
    // A new, empty folder below the environment, for one export.
    QString newExportFolder(const QString &name) const;
    // Writes a host settings file with another server port (e.g. one nobody listens on), with the
    // service user's password in it (mode 600) unless servicePassword is false.
    QString writeSettings(const QString &name, int port, const QString &extra = {},
                          bool servicePassword = true) const;
    AppServerProcess &server() { return *mServer; }

private:
    QTemporaryDir mFolder;
    std::unique_ptr<AppServerProcess> mServer;
};

// A dBase table as dbfread reads it (tests/platform/dbf/readdbf.py, an independent reader).
QJsonObject readDbf(const QString &path);

// A loopback port on which nothing listens (bound and released).
int closedPort();

} // namespace xpl::test
