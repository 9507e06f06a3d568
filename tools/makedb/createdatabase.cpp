/*
 * Builds the company database from SQL scripts. createDatabase first checks the value for IDSISDOS
 * and looks up the scripts, then clears an old database when replacing, and only then runs schema,
 * functions, demo data, rights and IDSISDOS, in that order, since the later steps need the tables.
 * SQLite is cleared by deleting its files before the connection opens, PostgreSQL by dropping
 * tables over the open connection. The table list taken from the schema script serves the check
 * for existing tables, the drop and the grants.
 */
#include "makedb/createdatabase.h"

#include "makedb/console.h"
#include "makedb/grants.h"
#include "makedb/scripts.h"

#include "platform/core/hosterror.h"
#include "platform/sql/database.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

namespace xpl::makedb {

namespace {

// One match is enough. The comparison ignores case because PostgreSQL folds unquoted names to
// lower case: PARAMGERAL is listed there as paramgeral.
bool hasAnyTable(const QSqlDatabase &db, const QStringList &tables)
{
    const QStringList existing = db.tables();
    for (const QString &table : tables) {
        if (existing.contains(table, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

void removeSqliteFile(const QString &path)
{
    // The empty suffix is the database file itself; the others are SQLite's side files, which must
    // not stay behind to be paired with a new file of that name. For a.db the loop visits a.db,
    // a.db-wal, a.db-shm and a.db-journal, skipping those that do not exist.
    for (const QString &suffix :
         {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
        QFile file(path + suffix);
        if (file.exists() && !file.remove()) {
            throw HostError(
                QStringLiteral("Não foi possível apagar o arquivo %1: %2. Feche os programas que usam "
                               "o banco de dados.")
                    .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
        }
    }
}

// PostgreSQL: drop in the reverse order of creation; CASCADE takes the keys along.
void dropTables(QSqlDatabase &db, const QStringList &tables)
{
    if (!db.transaction())
        throw HostError(
            QStringLiteral("Não foi possível iniciar uma transação: %1.").arg(sqlErrorText(db.lastError())));
    // IF EXISTS is needed because the caller only knows that at least one of the tables is there.
    for (auto it = tables.crbegin(); it != tables.crend(); ++it)
        exec(db, QStringLiteral("DROP TABLE IF EXISTS %1 CASCADE").arg(*it));
    if (!db.commit())
        throw HostError(
            QStringLiteral("Não foi possível apagar as tabelas: %1.").arg(sqlErrorText(db.lastError())));
}

void setIdsisdos(QSqlDatabase &db, const QString &idsisdos)
{
    QSqlQuery count(db);
    if (!count.exec(QStringLiteral("SELECT COUNT(*) FROM PARAMGERAL")) || !count.next())
        throw HostError(
            QStringLiteral("Não foi possível ler PARAMGERAL: %1.").arg(sqlErrorText(count.lastError())));
    // An empty table gets a row for CDEMPRESA 1; otherwise the UPDATE, having no WHERE, sets the
    // value in every row.
    if (count.value(0).toInt() == 0)
        exec(db, QStringLiteral("INSERT INTO PARAMGERAL (CDEMPRESA, IDSISDOS) VALUES (1, ?)"), {idsisdos});
    else
        exec(db, QStringLiteral("UPDATE PARAMGERAL SET IDSISDOS = ?"), {idsisdos});
}

} // namespace

int createDatabase(const QCommandLineParser &parser, DatabaseSettings settings, const QString &connection)
{
    settings.createMissing = true; // making the database: the one place that creates the file
    const bool sqlite = settings.driver.trimmed().toUpper() == QLatin1String("QSQLITE");

    QString idsisdos;
    const bool withIdsisdos = parser.isSet(QStringLiteral("idsisdos"));
    if (withIdsisdos) {
        idsisdos = parser.value(QStringLiteral("idsisdos")).trimmed();
        // Measured after trimming: ' 3 ' passes as 3, while an empty value or 12 stops here,
        // before anything is deleted.
        if (idsisdos.size() != 1)
            throw HostError(
                QStringLiteral("O valor de --idsisdos deve ter um caractere (por exemplo 3 ou 2)."));
    }

    const QString dbDir = findDbDir(parser.value(QStringLiteral("db-dir")));
    const QString schema = requireScript(dbDir, QStringLiteral("schema.sql"));
    const QString functions =
        sqlite ? QString() : requireScript(dbDir, QStringLiteral("postgresql/functions.sql"));
    const bool schemaOnly = parser.isSet(QStringLiteral("schema-only"));
    const QString demo = schemaOnly ? QString() : requireScript(dbDir, QStringLiteral("demo.sql"));
    const QStringList tables = schemaTables(schema);
    const bool replace = parser.isSet(QStringLiteral("replace"));

    if (sqlite && replace)
        removeSqliteFile(settings.database);

    QSqlDatabase db = openDatabase(settings, connection);
    if (hasAnyTable(db, tables)) {
        if (!replace) {
            throw HostError(
                QStringLiteral("O banco de dados %1 já tem as tabelas da empresa. Use --replace para "
                               "apagá-las e criá-las de novo.")
                    .arg(settings.database));
        }
        dropTables(db, tables);
    }

    runSqlScript(db, schema);
    if (!functions.isEmpty())
        runSqlScript(db, functions);
    if (!demo.isEmpty())
        runSqlScript(db, demo);
    const QString serverRole = parser.value(QStringLiteral("grant-server"));
    const QString clientRole = parser.value(QStringLiteral("grant-client"));
    if (!serverRole.isEmpty() || !clientRole.isEmpty()) {
        if (sqlite)
            throw HostError(QStringLiteral("--grant-server e --grant-client valem só para o PostgreSQL."));
        grantRights(db, tables, serverRole, clientRole);
    }
    // Comes after the demo script, so that it has the last word on rows that script may have
    // added.
    if (withIdsisdos)
        setIdsisdos(db, idsisdos);

    print(stdout, QStringLiteral("Banco de dados %1 criado (%2)%3.")
                      .arg(settings.database,
                           schemaOnly ? QStringLiteral("somente as tabelas")
                                      : QStringLiteral("tabelas e dados de demonstração"),
                           withIdsisdos ? QStringLiteral(", IDSISDOS = %1").arg(idsisdos) : QString()));
    return 0;
}

} // namespace xpl::makedb
