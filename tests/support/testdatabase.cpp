/*
 * Builds a throwaway company database and removes it again. The constructor opens the named Qt
 * connection, on a file in a temporary folder or in a schema of its own, and then runs the scripts
 * in a fixed order: schema, PostgreSQL functions where they apply, demo data. The other methods
 * find the connection again by its name.
 */
#include "support/testdatabase.h"

#include "support/postgrestest.h"

#include "platform/core/hosterror.h"
#include "platform/sql/database.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <stdexcept>

namespace xpl::test {

void ensureApplication()
{
    // Static because QCoreApplication keeps referring to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "xpl_sql_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

QString sourceDbDir()
{
    return QStringLiteral(XPL_SOURCE_DIR "/db");
}

namespace {
void execOrThrow(QSqlDatabase &db, const QString &text)
{
    QSqlQuery query(db);
    if (!query.exec(text))
        throw std::runtime_error((text + QStringLiteral(": ") + query.lastError().text()).toStdString());
}
} // namespace

TestDatabase::TestDatabase(Backend backend, const QString &connectionName) : mConnectionName(connectionName)
{
    ensureApplication();
    DatabaseSettings settings;
    if (backend == Backend::Sqlite) {
        mDir = std::make_unique<QTemporaryDir>();
        mSqlitePath = mDir->filePath(QStringLiteral("empresa.db"));
        settings.driver = QStringLiteral("QSQLITE");
        settings.database = mSqlitePath;
        settings.createMissing = true;
    } else {
        const auto pg = postgresTestSettings();
        // Leaves before a connection exists: available() stays false and the destructor finds
        // nothing to remove.
        if (!pg)
            return;
        settings = *pg;
    }
    QSqlDatabase db = openDatabase(settings, mConnectionName);
    if (backend == Backend::Postgres) {
        // A schema of its own: the tests never touch other data of that database.
        mSchema = QStringLiteral("xpl_test_%1").arg(QCoreApplication::applicationPid());
        execOrThrow(db, QStringLiteral("SET client_min_messages TO WARNING")); // no cascade notices
        // A process id can come round again, so a schema left under the same name is dropped
        // first.
        execOrThrow(db, QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(mSchema));
        execOrThrow(db, QStringLiteral("CREATE SCHEMA %1").arg(mSchema));
        // Unqualified names in the scripts now resolve to the new schema.
        execOrThrow(db, QStringLiteral("SET search_path TO %1").arg(mSchema));
    }
    runSqlScript(db, sourceDbDir() + QStringLiteral("/schema.sql"));
    if (backend == Backend::Postgres)
        runSqlScript(db, sourceDbDir() + QStringLiteral("/postgresql/functions.sql"));
    runSqlScript(db, sourceDbDir() + QStringLiteral("/demo.sql"));
    mAvailable = true;
}

TestDatabase::~TestDatabase()
{
    if (!QSqlDatabase::contains(mConnectionName))
        return;
    {
        // The inner block ends this handle's life before removeDatabase, which expects no
        // QSqlDatabase copy of the connection to remain. Passing false keeps a closed connection
        // from being reopened.
        QSqlDatabase db = QSqlDatabase::database(mConnectionName, false);
        if (!mSchema.isEmpty() && db.isOpen()) {
            QSqlQuery query(db);
            query.exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(mSchema));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(mConnectionName);
}

QSqlDatabase TestDatabase::db() const
{
    return QSqlDatabase::database(mConnectionName, false);
}

} // namespace xpl::test
