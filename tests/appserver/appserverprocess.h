#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <sys/types.h>

namespace xpl::test {

// Runs xplappserver as a child process for a test: writes a settings file into a temporary
// folder, starts the server on a free loopback port (--port 0 --port-file), waits a bounded
// time for it to listen, and stops it (SIGTERM, then SIGKILL) when destroyed.
//
//   AppServerProcess server(databasePath);
//   server.start();                 // std::runtime_error with the server's output on failure
//   TNetConnection c(...); c.setPort(server.port());
class AppServerProcess
{
public:
    struct Options
    {
        QString databasePath; // [Database] Database: the SQLite file, or the PostgreSQL database name
        QString driver = QStringLiteral("QSQLITE");
        QString databaseHost; // PostgreSQL only
        int databasePort = 0;
        QString databaseUser;    // the password goes in environment as XPL_DB_PASSWORD
        int threads = 4;         // [Server] Threads
        QString extraSettings;   // INI text appended to the file, e.g. a [Packages] group
        QStringList environment; // "NAME=value" added to the server's environment
    };

    explicit AppServerProcess(const QString &databasePath);
    explicit AppServerProcess(Options options);
    ~AppServerProcess();
    AppServerProcess(const AppServerProcess &) = delete;
    AppServerProcess &operator=(const AppServerProcess &) = delete;

    // Starts the server and waits (at most 20 s) until it listens.
    void start();
    // SIGTERM and a bounded wait (SIGKILL after 10 s); returns the exit status (-1: killed).
    int stop();
    bool running() const { return mPid > 0; }
    pid_t pid() const { return mPid; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return mPort; }
    QString settingsPath() const;
    QString folder() const { return mFolder.path(); } // the temporary folder, removed at the end
    QString output() const;                           // what the server wrote to stdout and stderr

    // The server executable in the build tree.
    static QString executable();
    // Creates a SQLite company database at path from db/schema.sql and db/demo.sql.
    static void createDemoDatabase(const QString &path);
    // Runs the server with args until it exits (at most timeoutSeconds, then killed) and returns
    // its exit status (-1: killed); *output receives stdout and stderr.
    static int runToExit(const QStringList &args, QString *output, const QStringList &environment = {},
                         int timeoutSeconds = 20);

private:
    Options mOptions;
    QTemporaryDir mFolder;
    pid_t mPid = -1;
    int mPort = 0;
};

} // namespace xpl::test
