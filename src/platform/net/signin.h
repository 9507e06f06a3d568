#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>

namespace xpl {

// A session opened by a sign-in. The token is a secret: it goes only into the Authorization
// header of calls, never into a log or a message.
struct SessionTicket
{
    QString user;
    QString userName;
    QByteArray token;
    QDateTime expires; // UTC
};

class TNetConnection;
// Points a connection at the application server: host, port and TLS (as OnBeforeConnect does).
using ServerSetup = std::function<void(TNetConnection &)>;

// Signs in on the application server that setup points at; HostError with the server's refusal
// (wrong password, too many attempts) or the connection failure.
SessionTicket SignIn(const ServerSetup &setup, const QString &user, const QString &password);

// Closes the session on the server; failures are ignored (the session expires anyway).
void SignOut(const ServerSetup &setup, const QByteArray &token);

} // namespace xpl
