#pragma once

#include "platform/net/signin.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <sys/types.h>

namespace xpl {
class TNetConnection;
}

namespace xpl::test {

// Runs xplappserver as a child process for a test: writes a settings file into a temporary
// folder, starts the server on a free loopback port (--port 0 --port-file), waits a bounded
// time for it to listen, and stops it (SIGTERM, then SIGKILL) when destroyed.
//
// Before the server starts, a user with the export right and a random password is added to the
// database with xplmakedb (Options::userName), so tests can sign in.
//
//   AppServerProcess server(databasePath);
//   server.start();                 // std::runtime_error with the server's output on failure
//   TNetConnection c(...); server.attach(c);  // port and a session of the test user
class AppServerProcess
{
public:
    struct Options
    {
        QString databasePath; // [Database] Database: the SQLite file, or the PostgreSQL database name
        QString driver = QStringLiteral("QSQLITE");
        QString databaseHost; // PostgreSQL only
        int databasePort = 0;
        QString databaseUser;                        // the password goes in environment as XPL_DB_PASSWORD
        int threads = 4;                             // [Server] Threads
        QString serverSettings;                      // "Key=value" lines added to the [Server] group
        QString extraSettings;                       // INI text appended to the file, e.g. a [Packages] group
        QStringList environment;                     // "NAME=value" added to the server's environment
        QString userName = QStringLiteral("tester"); // added at start with the export right; empty: none
        QString clientCaFile; // set: attach() and session() reach the server over HTTPS verified by it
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
    QString databaseDriver() const { return mOptions.driver; }
    int port() const { return mPort; }
    QString settingsPath() const;
    QString folder() const { return mFolder.path(); } // the temporary folder, removed at the end
    QString output() const;                           // what the server wrote to stdout and stderr
    // Waits (at most limit) until the server's output holds text; false when it does not.
    bool waitForOutput(const QString &text, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

    const QString &userName() const { return mOptions.userName; }
    const QString &userPassword() const { return mPassword; }
    // A session of the test user, signed in on first use; std::runtime_error when refused.
    QByteArray session();
    // Points the connection at this server with the test user's session.
    void attach(TNetConnection &connection);
    // Points a connection at this server (host, port, TLS), for SignIn().
    ServerSetup setup() const;
    // Adds (or updates) a user with a password via xplmakedb, with or without the export right.
    void addUser(const QString &login, const QString &password, bool exportRight) const;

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
    QString mPassword;
    QByteArray mSession;
};

} // namespace xpl::test
