/*
 * Opens and closes a server session, each time over a local connection that lasts for one call.
 * The caller's setup is installed as the connection's OnBeforeConnect hook, and both calls pass
 * callServer's table check. Signing in turns the text reply into a ticket; signing out presents
 * that ticket's token.
 */
#include "platform/net/signin.h"

#include "platform/core/hosterror.h"
#include "platform/net/servercall.h"

#include <QStringList>

namespace xpl {

namespace {
// A sign-in waits at most this long; the server answers within a second or two.
constexpr int signInTimeoutSeconds = 60;
} // namespace

SessionTicket SignIn(const ServerSetup &setup, const QString &user, const QString &password)
{
    TNetConnection connection{QLatin1String(calls::sessionModule)};
    // The password travels only the way every call does (TLS included).
    connection.OnBeforeConnect = setup;
    connection.setTimeoutSeconds(signInTimeoutSeconds);
    connection.ThrowException = true;
    const ServerReply reply =
        callServer(connection, calls::Entrar, {ServerArg::value(user), ServerArg::value(password)});
    // The reply holds one item per line: token, expiry in ISO form, user name. Further lines are
    // ignored. With fewer than three, the token stays empty and the check below throws.
    const QStringList lines = reply.text().split(QLatin1Char('\n'));
    SessionTicket ticket;
    ticket.user = user;
    if (lines.size() >= 3) {
        ticket.token = lines[0].toLatin1();
        ticket.expires = QDateTime::fromString(lines[1], Qt::ISODate);
        ticket.userName = lines[2];
    }
    if (ticket.token.isEmpty() || !ticket.expires.isValid())
        throw HostError(QStringLiteral("O servidor de aplicação em %1:%2 respondeu à entrada do usuário %3 "
                                       "sem uma sessão válida.\nVerifique se o servidor é da mesma versão "
                                       "deste programa.")
                            .arg(connection.host())
                            .arg(connection.port())
                            .arg(user));
    return ticket;
}

void SignOut(const ServerSetup &setup, const QByteArray &token)
{
    // Without a token there is no session to close, so no connection is made.
    if (token.isEmpty())
        return;
    TNetConnection connection{QLatin1String(calls::sessionModule)};
    connection.OnBeforeConnect = setup;
    connection.setTimeoutSeconds(10);
    connection.setSessionToken(token);
    callServer(connection, calls::Sair, {});
}

} // namespace xpl
