#pragma once

#include <QCommandLineParser>
#include <QSqlDatabase>
#include <QString>

namespace xpl::makedb {

// --user: adds the user of the application server or, when it exists, sets its password (and
// name and right when given). The password comes from --password-env's variable, else from
// standard input. Returns the exit code.
int setUser(const QCommandLineParser &parser, QSqlDatabase &db, const QString &databaseName);

} // namespace xpl::makedb
