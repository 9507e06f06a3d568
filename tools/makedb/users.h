#pragma once

#include <QCommandLineParser>
#include <QSqlDatabase>
#include <QString>

namespace xpl::makedb {

// --user: adds the user of the application server or, when it exists, sets its password (and
// name and right when given). The password comes from --password-env's variable, else from
// standard input. Returns the exit code.
int setUser(const QCommandLineParser &parser, QSqlDatabase &db, const QString &databaseName);

// --user <login> --unlock: forgets the login's failed sign-ins (table FALHAENTRADA), so the wait
// they imposed ends at once on every application server of the database. Returns the exit code.
int unlockUser(const QCommandLineParser &parser, QSqlDatabase &db, const QString &databaseName);

} // namespace xpl::makedb
