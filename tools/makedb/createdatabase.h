#pragma once

#include "platform/core/settings.h"

#include <QCommandLineParser>
#include <QString>

namespace xpl::makedb {

// Makes the company database (the one place that creates a SQLite file): the schema, on
// PostgreSQL its functions, the demo data unless --schema-only, the roles' rights and
// --idsisdos. An existing database with the company's tables is refused unless --replace.
// Returns the exit code.
int createDatabase(const QCommandLineParser &parser, DatabaseSettings settings, const QString &connection);

} // namespace xpl::makedb
