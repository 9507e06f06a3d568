#pragma once

// What the plain and the streamed call share: the HTTP client of a connection, the request of a
// call, and the checks of a reply's header.

#include "platform/net/netconnection.h"
#include "platform/net/wireprotocol.h"

#include <httplib.h>

namespace xpl {

struct TNetConnection::Transport
{
    // httplib picks plain or TLS from the scheme.
    explicit Transport(const QString &schemeHostPort) : client(schemeHostPort.toStdString()) {}
    httplib::Client client;
};

namespace netcall {

// The POST request of serverName.method with args, carrying the session token when there is one.
httplib::Request buildRequest(const QString &serverName, const QString &method, const QList<ServerArg> &args,
                              const QByteArray &sessionToken);

// What is wrong with a successful header for this call; empty when it fits.
QString headerMismatch(const wire::ReplyHeader &header, const QList<ServerArg> &args);

// Writes the server's values of the by-reference arguments back into their targets.
void writeBackRefs(const wire::ReplyHeader &header, const QList<ServerArg> &args);

} // namespace netcall

} // namespace xpl
