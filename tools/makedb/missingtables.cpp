/*
 * Brings an existing database up to the schema script by creating only the tables and indexes it
 * lacks. addMissingTables goes through the script's statements three times: once to probe the
 * tables, once to look up the indexes, and once to run the CREATE statements for what was found
 * missing. The two lists carry names in upper case, so matching them against the script does not
 * depend on spelling. Columns of tables that already exist are not compared.
 */
#include "makedb/missingtables.h"

#include "makedb/console.h"
#include "makedb/grants.h"
#include "makedb/scripts.h"

#include "platform/core/hosterror.h"
#include "platform/sql/database.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace xpl::makedb {

namespace {

// Whether the database has an index of that name (names compare as the database compares them).
bool hasIndex(QSqlDatabase &db, const QString &name)
{
    QSqlQuery probe(db);
    // PostgreSQL stores unquoted names in lower case, hence lower(?); SQLite keeps the spelling of
    // the CREATE statement, hence NOCASE.
    probe.prepare(db.driverName() == QLatin1String("QPSQL")
                      ? QStringLiteral("SELECT 1 FROM pg_indexes WHERE schemaname = current_schema() "
                                       "AND indexname = lower(?)")
                      : QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ? "
                                       "COLLATE NOCASE"));
    probe.addBindValue(name);
    if (!probe.exec())
        throw HostError(QStringLiteral("Não foi possível consultar os índices de %1: %2.")
                            .arg(db.databaseName(), probe.lastError().text()));
    return probe.next();
}

} // namespace

int addMissingTables(QSqlDatabase &db, const QString &schemaPath, const QString &databaseName,
                     const QString &serverRole)
{
    const QList<ScriptStatement> statements = splitSqlScript(readScript(schemaPath));
    static const QRegularExpression createTable(QStringLiteral("^\\s*CREATE\\s+TABLE\\s+(\\w+)"),
                                                QRegularExpression::CaseInsensitiveOption);
    // Group 2 is the index and group 3 its table: CREATE UNIQUE INDEX IX_A ON T (C) gives IX_A and
    // T.
    static const QRegularExpression createIndex(
        QStringLiteral("^\\s*CREATE\\s+(UNIQUE\\s+)?INDEX\\s+(\\w+)\\s+ON\\s+(\\w+)"),
        QRegularExpression::CaseInsensitiveOption);
    // Probed before the transaction: on PostgreSQL a failed statement ends the transaction.
    QStringList missing;
    for (const ScriptStatement &statement : statements) {
        const QRegularExpressionMatch table = createTable.match(statement.text);
        if (!table.hasMatch())
            continue;
        QSqlQuery probe(db);
        // The condition is false for every row, so only whether the statement runs matters; a
        // failure puts the table on the list.
        if (!probe.exec(QStringLiteral("SELECT 1 FROM %1 WHERE 1 = 0").arg(table.captured(1))))
            missing.append(table.captured(1).toUpper());
    }
    // Indexes added to tables that exist already (a database made by an older release).
    QStringList missingIndexes;
    for (const ScriptStatement &statement : statements) {
        const QRegularExpressionMatch index = createIndex.match(statement.text);
        // An index on a missing table is left out here, because the last pass creates it along
        // with its table.
        if (index.hasMatch() && !missing.contains(index.captured(3).toUpper()) &&
            !hasIndex(db, index.captured(2)))
            missingIndexes.append(index.captured(2).toUpper());
    }
    if (!missing.isEmpty() || !missingIndexes.isEmpty()) {
        if (!db.transaction())
            throw HostError(
                QStringLiteral("Não foi possível iniciar uma transação: %1.").arg(db.lastError().text()));
        for (const ScriptStatement &statement : statements) {
            const QRegularExpressionMatch table = createTable.match(statement.text);
            const QRegularExpressionMatch index = createIndex.match(statement.text);
            const QString target = table.hasMatch()   ? table.captured(1)
                                   : index.hasMatch() ? index.captured(3)
                                                      : QString();
            // Statements run in script order, so a table must stand before its indexes there.
            // Others, such as an INSERT, leave target empty and are skipped: the lists never hold
            // an empty name.
            if (missing.contains(target.toUpper()) ||
                (index.hasMatch() && missingIndexes.contains(index.captured(2).toUpper())))
                exec(db, statement.text);
        }
        // Only the new tables are passed on, inside the same transaction; when just indexes were
        // missing, the list is empty and no table rights are granted.
        if (!serverRole.isEmpty())
            grantRights(db, missing, serverRole, QString());
        if (!db.commit())
            throw HostError(
                QStringLiteral("Não foi possível criar as tabelas: %1.").arg(db.lastError().text()));
    }
    if (missing.isEmpty() && missingIndexes.isEmpty())
        print(stdout, QStringLiteral("O banco de dados %1 já tem todas as tabelas.").arg(databaseName));
    if (!missing.isEmpty())
        print(stdout, QStringLiteral("Tabelas criadas em %1: %2.")
                          .arg(databaseName, missing.join(QStringLiteral(", "))));
    if (!missingIndexes.isEmpty())
        print(stdout, QStringLiteral("Índices criados em %1: %2.")
                          .arg(databaseName, missingIndexes.join(QStringLiteral(", "))));
    return 0;
}

} // namespace xpl::makedb
