#pragma once

#include "platform/contract/servercalls.h"
#include "platform/net/netconnection.h"

namespace xpl {

// A call of the call table (platform/contract/servercalls.h) on a connection to its module. The
// arguments must match the table's parameters (count, kind, by reference or not) and the
// connection must be to the call's module; a call that does not match is a fault of this program
// and raises HostError naming the call before anything travels.
ServerReply callServer(TNetConnection &connection, const calls::Call &call, const QList<ServerArg> &args);

// The same for a call answered with a row stream (TNetConnection::callRows).
ServerReply callServerRows(TNetConnection &connection, const calls::Call &call, const QList<ServerArg> &args,
                           RowReceiver &receiver);

} // namespace xpl
