#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

namespace xpl {

// The server's statements: prepared, values bound as data only, every driver failure a
// DatabaseFailure (worded by sqlErrorText) so the dispatcher reports it with the method.

// A forward-only query of sql, prepared on db.
QSqlQuery prepare(const QSqlDatabase &db, const QString &sql);
// Runs a prepared query.
void exec(QSqlQuery &query);
// Moves to the next row; a failure while stepping is a database failure, not the end.
bool next(QSqlQuery &query);
// Prepares sql, binds values in order and runs it.
QSqlQuery runQuery(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {});

} // namespace xpl
