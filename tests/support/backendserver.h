#pragma once

#include "platform/core/settings.h"
#include "support/appserverprocess.h"
#include "support/backend.h"

#include <QSqlDatabase>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>

namespace xpl::test {

// A company database on one backend, made from db/schema.sql and then the filler, and a real
// application server over it. On PostgreSQL it lives in a schema of its own, which the server
// reaches through PGOPTIONS, and is dropped at the end. With XPL_TEST_THROUGH_POOLER set (and the
// pooler of XPL_TEST_PGBOUNCER) it is a database of its own that the server reaches through the
// pooler. Not available when the backend is not.
class BackendServer
{
public:
    using Filler = std::function<void(QSqlDatabase &db)>;

    // name: a short word naming the test, for the connection and the schema; threads: the
    // server's [Server] Threads.
    BackendServer(Backend backend, const QString &name, const Filler &fill, int threads = 4);
    ~BackendServer();
    BackendServer(const BackendServer &) = delete;
    BackendServer &operator=(const BackendServer &) = delete;

    bool available() const { return mServer != nullptr; }
    int port() const { return mServer->port(); }
    AppServerProcess &server() { return *mServer; }

private:
    QString mConnection;
    QTemporaryDir mFolder;
    QString mSchema;
    QString mDatabase;               // through the pooler: the database made for this server
    DatabaseSettings mAdminSettings; // and the direct connection that made it
    std::unique_ptr<AppServerProcess> mServer;
};

// One server per backend for a whole test program, started on first use. stop() must run while
// Qt's SQL plugins are still loaded (a test environment's TearDown).
class BackendServers
{
public:
    BackendServers(QString name, BackendServer::Filler fill);
    BackendServer &get(Backend backend);
    void stop();

private:
    QString mName;
    BackendServer::Filler mFill;
    std::unique_ptr<BackendServer> mServers[2];
};

// Fillers: the demo data, or statements run in order.
void fillWithDemoData(QSqlDatabase &db);
void runStatements(QSqlDatabase &db, const QStringList &statements);

} // namespace xpl::test
