#include "appserver/sessions.h"

#include "appserver/boundquery.h"

#include "appserver/serversettings.h"
#include "appserver/signinlimits.h"
#include "platform/auth/secrets.h"
#include "platform/core/hosterror.h"
#include "platform/net/signin.h"
#include "platform/sql/database.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <functional>
#include <future>
#include <semaphore>

namespace xpl {

namespace {

constexpr int maxLoginLength = 30;

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// Each Argon2id check takes 64 MiB; at most two run at once, whatever the number of workers.
std::counting_semaphore<2> &hashGate()
{
    static std::counting_semaphore<2> gate(2);
    return gate;
}

// One turn at the gate for as long as it lives.
struct HashSlot
{
    HashSlot() { hashGate().acquire(); }
    ~HashSlot() { hashGate().release(); }
    HashSlot(const HashSlot &) = delete;
    HashSlot &operator=(const HashSlot &) = delete;
};

// An unknown user is checked against a hash of its own, so the answer takes as long and no one
// learns which users exist. It is made once, on a thread of its own from the first use on (the
// session module's construction, as the server starts), so no sign-in pays a second Argon2id run.
const std::shared_future<QByteArray> &unknownUserHash()
{
    static const std::shared_future<QByteArray> hash =
        std::async(std::launch::async, [] {
            const HashSlot slot;
            return secrets::hashPassword(secrets::newPassword());
        }).share();
    return hash;
}

// Checks the password once the limits allow it: `allowed` runs when this check's turn at the
// gate has come, so attempts sent at once are held to the limits by the failures recorded before.
bool checkPassword(const QByteArray &hash, const QString &password, const std::function<void()> &allowed)
{
    // Awaited by every sign-in, before the gate: the stand-in may still be waiting for its own
    // turn there, and a sign-in that came while it is made would hold a second 64 MiB beside it
    // (and answer sooner for a known user than for an unknown one).
    const QByteArray &standIn = unknownUserHash().get();
    const QByteArray &against = hash.isEmpty() ? standIn : hash;
    const HashSlot slot;
    allowed();
    const bool ok = secrets::verifyPassword(against, password);
    return ok && !hash.isEmpty();
}

CallResult entrar(CallContext &context, QList<wire::Arg> &args)
{
    const QString login = args[0].text.trimmed();
    // The password must not travel back in the reply's by-reference values.
    const QString password = std::exchange(args[1].text, QString());
    const QString &address = context.caller().address;
    // The log names only users that exist: a password typed into the user field stays out of it.
    context.setLogUser(QStringLiteral("desconhecido"));

    QByteArray hash;
    QString name;
    if (!login.isEmpty() && login.size() <= maxLoginLength) {
        QSqlQuery query =
            runQuery(context.database(),
                     QStringLiteral("SELECT DSSENHA, NMUSUARIO FROM USUARIO WHERE CDUSUARIO = ?"), {login});
        if (next(query)) {
            hash = query.value(0).toString().toLatin1();
            name = query.value(1).toString();
            context.setLogUser(login);
            if (hash.isEmpty()) // a stored empty hash would match the unknown user's path
                hash = "-";
        }
    }
    if (!checkPassword(hash, password, [&] { requireSignInAllowed(context.database(), login, address); })) {
        signInFailed(context.database(), login, address);
        throw HostError(QStringLiteral("Usuário ou senha inválidos.\n"
                                       "Verifique o usuário e a senha e tente de novo; se não se lembrar da "
                                       "senha, peça ao administrador uma nova."));
    }
    signInSucceeded(context.database(), login, address);

    const qint64 now = nowSeconds();
    const qint64 expires = now + qint64(context.settings().sessionMinutes) * 60;
    const QByteArray token = secrets::newToken();
    runQuery(context.database(), QStringLiteral("DELETE FROM SESSAO WHERE NREXPIRA < ?"), {now});
    runQuery(
        context.database(),
        QStringLiteral("INSERT INTO SESSAO (DSTOKEN, CDUSUARIO, NRCRIACAO, NREXPIRA) VALUES (?, ?, ?, ?)"),
        {QString::fromLatin1(secrets::tokenDigest(token)), login, now, expires});
    return CallResult::text(QString::fromLatin1(token) + QLatin1Char('\n') +
                            QDateTime::fromSecsSinceEpoch(expires, Qt::UTC).toString(Qt::ISODate) +
                            QLatin1Char('\n') + name);
}

CallResult sair(CallContext &context, QList<wire::Arg> &)
{
    runQuery(context.database(), QStringLiteral("DELETE FROM SESSAO WHERE DSTOKEN = ?"),
             {QString::fromLatin1(context.user().session)});
    return CallResult::none();
}

bool isTokenForm(const QByteArray &token)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    return form.match(QString::fromLatin1(token)).hasMatch();
}

} // namespace

RdmSessao::RdmSessao() : RemoteModule(QLatin1String(calls::sessionModule))
{
    unknownUserHash(); // started now, ready before the first sign-in that needs it
    addMethod(calls::Entrar, entrar, Access::Open);
    addMethod(calls::Sair, sair);
}

void requireAccessTables(const AppServerSettings &settings)
{
    const QString name = QStringLiteral("xplappserver-tables");
    QString missing;
    QString reason;
    {
        QSqlDatabase db = openDatabase(settings.database, name);
        for (const char *table : {"USUARIO", "SESSAO", "PACOTE", signInFailureTable}) {
            QSqlQuery probe(db);
            if (!probe.exec(QStringLiteral("SELECT 1 FROM %1 WHERE 1 = 0").arg(QLatin1String(table)))) {
                missing = QLatin1String(table);
                reason = probe.lastError().text().trimmed();
                break;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!missing.isEmpty())
        throw HostError(
            QStringLiteral("O banco de dados não tem a tabela %1, de usuários e sessões do servidor "
                           "de aplicação (%2).\nCrie as tabelas que faltam com \"xplmakedb "
                           "--settings %3 --add-missing-tables\" e os usuários com \"xplmakedb "
                           "--user\".")
                .arg(missing, reason, settings.path));
}

SignedInUser authorize(const QSqlDatabase &db, const QByteArray &token, const QString &method,
                       bool exportRight)
{
    const QString again = QStringLiteral("Entre no sistema de novo com seu usuário e senha.");
    if (token.isEmpty())
        throw HostError(QStringLiteral("Acesso negado a %1: a chamada não traz uma sessão.\n").arg(method) +
                        again);
    SignedInUser user;
    user.session = secrets::tokenDigest(token);
    QSqlQuery query =
        isTokenForm(token)
            ? runQuery(db,
                       QStringLiteral("SELECT S.CDUSUARIO, S.NREXPIRA, U.IDEXPORTA FROM SESSAO S "
                                      "JOIN USUARIO U ON U.CDUSUARIO = S.CDUSUARIO WHERE S.DSTOKEN = ?"),
                       {QString::fromLatin1(user.session)})
            : QSqlQuery(db);
    if (!query.isActive() || !query.next()) {
        if (query.lastError().isValid())
            throw DatabaseFailure(query.lastError());
        throw HostError(
            QStringLiteral("Acesso negado a %1: a sessão não é válida neste servidor de aplicação.\n")
                .arg(method) +
            again);
    }
    if (query.value(1).toLongLong() <= nowSeconds())
        throw HostError(QStringLiteral("Acesso negado a %1: a sessão expirou.\n").arg(method) + again);
    user.login = query.value(0).toString();
    user.exportRight = query.value(2).toString().trimmed() == QLatin1String("S");
    if (exportRight && !user.exportRight)
        throw HostError(
            QStringLiteral("Acesso negado a %1: o usuário %2 não tem o direito de exportar listas de "
                           "preços.\nPeça ao administrador o direito de exportação.")
                .arg(method, user.login));
    return user;
}

} // namespace xpl
