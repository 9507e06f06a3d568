#pragma once

#include "platform/core/settings.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

namespace xpl {

// The SQL flavour a query text is written for.
enum class SqlDialect
{
    Generic, // SQLite and PostgreSQL: the neutral texts
    Oracle,
    MsSql,
    InterBase
};

// The reason of a database error as messages show it: the database's own words, else the
// driver's, else Qt's; without a closing '.', so a message can go on after it.
QString sqlErrorText(const QSqlError &error);

// Opens the company database as the named Qt connection (drivers QSQLITE and QPSQL) and returns
// it (an empty name: Qt's default connection). An existing connection of that name is closed and
// replaced. SQLite connections get foreign
// keys on, a 5 s busy timeout, WAL journaling and the functions the generic texts call (NVLSTR,
// the PARAM table function). Throws HostError naming the database and the driver's reason; the
// password never appears in a message.
//
// Qt connections belong to the thread that opened them: a thread may only use (and run queries
// on) a connection it opened itself, so each worker thread opens its own under its own name.
QSqlDatabase openDatabase(const DatabaseSettings &settings, const QString &connectionName);

// The dialect of the connection's driver: QSQLITE, QPSQL → Generic; QOCI → Oracle; QODBC to
// SQL Server → MsSql; QIBASE → InterBase; anything else Generic.
SqlDialect dialectOf(const QSqlDatabase &db);

// Runs a UTF-8 SQL script in one transaction. Statements end with ';' (normally at the end of
// a line); a ';' inside quotes, comments or PostgreSQL $$ bodies does not end one. "--" and
// "/* */" comments and blank lines are skipped. On failure
// everything is rolled back and a HostError names the file, the statement number, its line and
// the reason.
void runSqlScript(QSqlDatabase &db, const QString &path);

// The statements of a script text, as runSqlScript splits them (exposed for the tests and tools).
struct ScriptStatement
{
    QString text;
    int line = 0; // 1-based line where the statement starts
};
QList<ScriptStatement> splitSqlScript(const QString &script);

} // namespace xpl
