#pragma once

#include <QSqlDatabase>
#include <QString>

namespace xpl::makedb {

// --add-missing-tables: creates the tables of schema.sql that the database lacks (with their
// indexes), leaving every existing table and its rows alone, so a database made by an older
// version is brought up to date; grants the server role its rights on them when given.
// Returns the exit code.
int addMissingTables(QSqlDatabase &db, const QString &schemaPath, const QString &databaseName,
                     const QString &serverRole);

} // namespace xpl::makedb
