#pragma once

#include <QString>

namespace xpl {

// Tries a plain TCP connection to host:port and returns the system's reason when it fails, in
// Portuguese with the system's text after it (systemreason.h), or an empty text when the
// connection succeeds. Used only to explain a failed connect, since the HTTP client reports no
// system error.
QString probeConnectError(const QString &host, int port, int timeoutMs);

} // namespace xpl
