/*
 * Runs SQL by preparing it, binding values by position and executing it, after which the caller
 * steps through the rows with next.
 */
#include "appserver/boundquery.h"

#include "appserver/remotemodule.h"

#include <QSqlError>

namespace xpl {

QSqlQuery prepare(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw DatabaseFailure(query.lastError());
    return query;
}

void exec(QSqlQuery &query)
{
    if (!query.exec())
        throw DatabaseFailure(query.lastError());
}

bool next(QSqlQuery &query)
{
    if (query.next())
        return true;
    // QSqlQuery::next returns false both after the last row and on a failure; only lastError tells
    // them apart.
    if (query.lastError().isValid())
        throw DatabaseFailure(query.lastError());
    return false;
}

QSqlQuery runQuery(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery query = prepare(db, sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    exec(query);
    return query;
}

} // namespace xpl
