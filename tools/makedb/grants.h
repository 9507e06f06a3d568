#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace xpl::makedb {

// Rights of the two database users (PostgreSQL): the application server reads every table and
// writes the ones it keeps (remembered folders, and whatever state it holds); the client reads
// the tables of its lookups and checks, and of the operators only code and name. An empty role
// is skipped.
void grantRights(QSqlDatabase &db, const QStringList &tables, const QString &serverRole,
                 const QString &clientRole);

} // namespace xpl::makedb
