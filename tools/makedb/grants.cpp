/*
 * Gives PostgreSQL rights to a server role and a client role, each handled on its own and passed
 * through roleName before it enters a statement. The tables and functions must exist already, as
 * GRANT names the tables and ALL FUNCTIONS covers only those present when it runs.
 */
#include "makedb/grants.h"

#include "makedb/scripts.h"

#include "platform/core/hosterror.h"

#include <QRegularExpression>

namespace xpl::makedb {

namespace {

// A role name for GRANT: letters, digits and '_' only, so it can be written into the statement
// (PostgreSQL takes no parameter there) and quoted as it stands.
QString roleName(const QString &text)
{
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
    if (!valid.match(text).hasMatch())
        throw HostError(QStringLiteral("Nome de papel inválido: '%1'. Use letras, dígitos e '_'.").arg(text));
    // The quotes keep the case, so the name must be spelled as PostgreSQL stores it: a role
    // created as App without quotes is app.
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

void grantRights(QSqlDatabase &db, const QStringList &tables, const QString &serverRole,
                 const QString &clientRole)
{
    if (!serverRole.isEmpty()) {
        const QString role = roleName(serverRole);
        exec(db, QStringLiteral("GRANT USAGE ON SCHEMA public TO %1").arg(role));
        for (const QString &table : tables)
            exec(db, QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON %1 TO %2").arg(table, role));
        exec(db, QStringLiteral("GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA public TO %1").arg(role));
    }
    if (!clientRole.isEmpty()) {
        const QString role = roleName(clientRole);
        exec(db, QStringLiteral("GRANT USAGE ON SCHEMA public TO %1").arg(role));
        for (const char *table : {"REGIAO", "FILIAL", "COMPRADOR", "PRELISTA"})
            exec(db, QStringLiteral("GRANT SELECT ON %1 TO %2").arg(QLatin1String(table), role));
        // By itself this column grant does not allow SELECT * on OPERADOR.
        exec(db, QStringLiteral("GRANT SELECT (CDOPERADOR, NMOPERADOR) ON OPERADOR TO %1").arg(role));
        exec(db, QStringLiteral("GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA public TO %1").arg(role));
    }
}

} // namespace xpl::makedb
