#pragma once

#include "platform/core/settings.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace xpl::test {

// Settings from a variable of the form "host=... port=... dbname=... user=... [password=...]";
// nullopt when it is not set.
inline std::optional<DatabaseSettings> postgresSettingsFrom(const char *variable)
{
    const QString connection = qEnvironmentVariable(variable).trimmed();
    if (connection.isEmpty())
        return std::nullopt;
    DatabaseSettings settings;
    settings.driver = QStringLiteral("QPSQL");
    for (const QString &part : connection.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = part.left(equals).toLower();
        const QString value = part.mid(equals + 1);
        if (key == QLatin1String("host"))
            settings.host = value;
        else if (key == QLatin1String("port"))
            settings.port = value.toInt();
        else if (key == QLatin1String("dbname") || key == QLatin1String("database"))
            settings.database = value;
        else if (key == QLatin1String("user"))
            settings.user = value;
        else if (key == QLatin1String("password"))
            settings.password = value;
    }
    return settings;
}

// The PostgreSQL server that tools/testpg.sh started for this run (XPL_TEST_PG); nullopt when
// the variable is not set, so database tests run on SQLite alone.
inline std::optional<DatabaseSettings> postgresTestSettings()
{
    return postgresSettingsFrom("XPL_TEST_PG");
}

// The PgBouncer in front of it that tools/testpgbouncer.sh started (XPL_TEST_PGBOUNCER, same form).
inline std::optional<DatabaseSettings> postgresPoolerSettings()
{
    return postgresSettingsFrom("XPL_TEST_PGBOUNCER");
}

} // namespace xpl::test
