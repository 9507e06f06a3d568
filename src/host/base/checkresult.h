#pragma once

#include "platform/net/netconnection.h"

#include <QByteArray>

namespace xpl {

// Checks a reply of the application server. An error reply is reported through MensErro with
// the server's reason (and, with abort set, ends the action); otherwise the reply's data
// (a data packet or a text) is returned for loading.
QByteArray CheckResultServ(const ServerReply &reply, bool abort, int helpContext);

} // namespace xpl
