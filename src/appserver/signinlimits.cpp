#include "appserver/signinlimits.h"

#include "appserver/boundquery.h"
#include "platform/auth/secrets.h"
#include "platform/core/hosterror.h"

#include <QDateTime>
#include <QVariant>
#include <algorithm>

namespace xpl {

namespace {

constexpr qint64 windowMs = qint64(60) * 60 * 1000; // failures older than this are forgotten
constexpr int keyLength = 32;
constexpr int loginLength = 30;
constexpr int addressLength = 64;

// How many failures are free and the longest wait after them.
struct Limit
{
    qint64 freeFailures;
    qint64 maxWaitMs;
};
constexpr Limit accountLimit{5, qint64(15) * 60 * 1000};
constexpr Limit addressLimit{10, qint64(60) * 1000};

// Milliseconds to wait after the last of `failures` failures: none while they are free, then
// one second doubling with each further failure, up to the limit's longest wait.
qint64 waitAfter(qint64 failures, const Limit &limit)
{
    if (failures < limit.freeFailures)
        return 0;
    const qint64 doublings = std::min<qint64>(failures - limit.freeFailures, 30);
    return std::min(qint64(1000) << doublings, limit.maxWaitMs);
}

QString duration(qint64 ms)
{
    const qint64 seconds = std::max<qint64>(1, (ms + 999) / 1000);
    if (seconds < 60)
        return QStringLiteral("%1 segundo(s)").arg(seconds);
    return QStringLiteral("%1 minuto(s) e %2 segundo(s)").arg(seconds / 60).arg(seconds % 60);
}

// The failures counted for column = value: how long from now the next attempt must still wait,
// 0 when it may go.
qint64 remainingWait(const QSqlDatabase &db, const char *column, const QString &value, const Limit &limit,
                     qint64 now)
{
    const QString sql =
        QStringLiteral("SELECT COUNT(*), MAX(NRMOMENTO) FROM FALHAENTRADA WHERE %1 = ? AND NRMOMENTO >= ?")
            .arg(QLatin1String(column));
    QVariantList values{value, now - windowMs};
    QSqlQuery query = runQuery(db, sql, values);
    if (!next(query))
        return 0;
    const qint64 failures = query.value(0).toLongLong();
    const qint64 last = query.value(1).toLongLong();
    return std::max<qint64>(0, last + waitAfter(failures, limit) - now);
}

// HostError when the account or the address must wait.
void refuseWhileWaiting(const QSqlDatabase &db, const QString &login, const QString &address, qint64 now)
{
    if (const qint64 wait = remainingWait(db, "CDUSUARIO", login, accountLimit, now); wait > 0)
        throw HostError(QStringLiteral("Muitas tentativas de entrada sem sucesso na conta %1.\n"
                                       "Aguarde %2 e tente de novo; o administrador pode liberar a conta "
                                       "antes com \"xplmakedb --user %1 --unlock\".")
                            .arg(login, duration(wait)));
    if (const qint64 wait = remainingWait(db, "DSENDERECO", address, addressLimit, now); wait > 0)
        throw HostError(QStringLiteral("Muitas tentativas de entrada sem sucesso a partir deste computador.\n"
                                       "Aguarde %1 e tente de novo.")
                            .arg(duration(wait)));
}

} // namespace

void requireSignInAllowed(const QSqlDatabase &db, const QString &login, const QString &address)
{
    refuseWhileWaiting(db, login.left(loginLength), address.left(addressLength),
                       QDateTime::currentMSecsSinceEpoch());
}

void signInFailed(const QSqlDatabase &db, const QString &login, const QString &address)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    runQuery(db, QStringLiteral("DELETE FROM FALHAENTRADA WHERE NRMOMENTO < ?"), {now - windowMs});
    runQuery(db,
             QStringLiteral(
                 "INSERT INTO FALHAENTRADA (DSCHAVE, CDUSUARIO, DSENDERECO, NRMOMENTO) VALUES (?, ?, ?, ?)"),
             {QString::fromLatin1(secrets::newToken().left(keyLength)), login.left(loginLength),
              address.left(addressLength), now});
}

void signInSucceeded(const QSqlDatabase &db, const QString &login, const QString &address)
{
    runQuery(db, QStringLiteral("DELETE FROM FALHAENTRADA WHERE CDUSUARIO = ? AND DSENDERECO = ?"),
             {login.left(loginLength), address.left(addressLength)});
}

} // namespace xpl
