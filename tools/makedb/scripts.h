#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace xpl::makedb {

// The folder with schema.sql: the option, else the scripts installed with the program
// (<bin>/../share/xpl04810/db; the build tree holds a copy at the same place).
QString findDbDir(const QString &option);

// The path of the script `name` in dbDir; a HostError naming it when it is missing.
QString requireScript(const QString &dbDir, const QString &name);

// The tables schema.sql creates, in creation order.
QStringList schemaTables(const QString &schemaPath);

// The whole text of a SQL script; a HostError naming it when it cannot be read.
QString readScript(const QString &path);

// Runs one statement (prepared with the values when there are any); a HostError on failure.
void exec(QSqlDatabase &db, const QString &text, const QVariantList &values = {});

} // namespace xpl::makedb
