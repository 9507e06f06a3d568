#pragma once

#include "platform/core/settings.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace xpl::test {

// The PostgreSQL server that tools/testpg.sh started for this run, named by XPL_TEST_PG
// ("host=... port=... dbname=... user=... [password=...]"); nullopt when the variable is not
// set, so database tests run on SQLite alone.
inline std::optional<DatabaseSettings> postgresTestSettings()
{
    const QString connection = qEnvironmentVariable("XPL_TEST_PG").trimmed();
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

} // namespace xpl::test
