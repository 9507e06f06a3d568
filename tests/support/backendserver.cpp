/*
 * Builds a filled company database on the chosen backend and starts an application server process
 * over it. The constructor first settles two descriptions of the same database, one for this
 * process and one for the server. It then creates the schema and data over its own connection, and
 * only afterwards starts the server. The destructor goes the other way: server, schema,
 * connection, then any database made for the run. BackendServers keeps one such server per backend
 * and creates it on the first get().
 */
#include "support/backendserver.h"

#include "platform/sql/database.h"
#include "support/postgrestest.h"

#include <QSqlError>
#include <QSqlQuery>
#include <stdexcept>
#include <unistd.h>

namespace xpl::test {

void runStatements(QSqlDatabase &db, const QStringList &statements)
{
    QSqlQuery query(db);
    for (const QString &sql : statements) {
        if (!query.exec(sql))
            throw std::runtime_error((sql + QStringLiteral(": ") + query.lastError().text()).toStdString());
    }
}

void fillWithDemoData(QSqlDatabase &db)
{
    runSqlScript(db, QStringLiteral(XPL_SOURCE_DIR "/db/demo.sql"));
}

BackendServer::BackendServer(Backend backend, const QString &name, const Filler &fill, int threads)
    : mConnection(name + QLatin1Char('-') + QString::fromStdString(backendName(backend)))
{
    DatabaseSettings settings;
    AppServerProcess::Options options;
    options.threads = threads;
    if (backend == Backend::Sqlite) {
        settings.database = mFolder.filePath(name + QStringLiteral(".db"));
        settings.createMissing = true; // the fixture builds it
        options.databasePath = settings.database;
    } else {
        const auto postgres = postgresTestSettings();
        // Returning here leaves mServer null, which is how available() reports false; port() and
        // server() must not be called then.
        if (!postgres)
            return;
        settings = *postgres;
        options.driver = settings.driver;
        options.databaseUser = settings.user;
        const auto pooler = postgresPoolerSettings();
        if (pooler && qEnvironmentVariableIsSet("XPL_TEST_THROUGH_POOLER")) {
            // Through the pooler: a database of its own (a schema chosen per session would not
            // survive transaction pooling), filled directly, served through the pooler.
            mAdminSettings = settings;
            // The process id keeps test programs running at the same time apart: name "export" in
            // process 4711 gives xpl_export_test_4711.
            mDatabase = QStringLiteral("xpl_%1_test_%2").arg(name).arg(::getpid());
            {
                QSqlDatabase admin = openDatabase(settings, mConnection + QStringLiteral("-admin"));
                runStatements(admin,
                              {QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(mDatabase),
                               QStringLiteral("CREATE DATABASE %1").arg(mDatabase)});
            }
            // Qt wants no live handle on a connection when it is removed, so the block above ends
            // the life of admin first.
            QSqlDatabase::removeDatabase(mConnection + QStringLiteral("-admin"));
            settings.database = mDatabase;
            options.databasePath = mDatabase;
            options.databaseHost = pooler->host;
            options.databasePort = pooler->port;
        } else {
            mSchema = QStringLiteral("xpl_%1_test_%2").arg(name).arg(::getpid());
            options.databasePath = settings.database;
            options.databaseHost = settings.host;
            options.databasePort = settings.port;
            // The SET search_path below holds only for this process's own session; the server
            // opens its own sessions and gets the same path from its environment.
            options.environment = {QStringLiteral("PGOPTIONS=-c search_path=") + mSchema};
        }
        if (!settings.password.isEmpty())
            options.environment.append(QStringLiteral("XPL_DB_PASSWORD=") + settings.password);
    }
    {
        QSqlDatabase db = openDatabase(settings, mConnection);
        if (!mSchema.isEmpty())
            runStatements(db, {QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(mSchema),
                               QStringLiteral("CREATE SCHEMA %1").arg(mSchema),
                               QStringLiteral("SET search_path TO %1").arg(mSchema)});
        runSqlScript(db, QStringLiteral(XPL_SOURCE_DIR "/db/schema.sql"));
        fill(db);
    }
    mServer = std::make_unique<AppServerProcess>(options);
    mServer->start();
}

BackendServer::~BackendServer()
{
    // The server goes first, so its sessions no longer use the schema or database that is dropped
    // next.
    mServer.reset();
    if (!mSchema.isEmpty()) {
        QSqlDatabase db = QSqlDatabase::database(mConnection);
        QSqlQuery(db).exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(mSchema));
    }
    // Passing false fetches the connection without opening it, which also suits an object whose
    // constructor returned early and never opened one.
    QSqlDatabase::database(mConnection, false).close();
    QSqlDatabase::removeDatabase(mConnection);
    if (!mDatabase.isEmpty()) {
        {
            QSqlDatabase admin = openDatabase(mAdminSettings, mConnection + QStringLiteral("-admin"));
            QSqlQuery(admin).exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(mDatabase));
        }
        QSqlDatabase::removeDatabase(mConnection + QStringLiteral("-admin"));
    }
}

BackendServers::BackendServers(QString name, BackendServer::Filler fill)
    : mName(std::move(name)), mFill(std::move(fill))
{
}

BackendServer &BackendServers::get(Backend backend)
{
    // A reference to the slot, so the assignment below stores the server for later calls: slot 0
    // is SQLite, slot 1 PostgreSQL.
    std::unique_ptr<BackendServer> &server = mServers[backend == Backend::Sqlite ? 0 : 1];
    if (!server)
        server = std::make_unique<BackendServer>(backend, mName, mFill);
    return *server;
}

void BackendServers::stop()
{
    for (auto &server : mServers)
        server.reset();
}

} // namespace xpl::test
