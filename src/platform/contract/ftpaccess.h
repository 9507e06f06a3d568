#pragma once

#include <QString>

namespace xpl {

// Where a regional package is fetched from, as the application server's CompactaExpListaPr
// answers it: the FTP access string "Address=...&Login=...&Password=...&Path=...". It holds
// the FTP password: neither the text nor these values are ever shown or logged.
struct FtpAccess
{
    QString address;  // "Address": host, or host:port
    QString login;    // "Login"
    QString password; // "Password"
    QString path;     // "Path": remote folder of the packages (packagepath.h joins it with a key)
    bool tls = false; // "Security=TLS": explicit TLS (FTPS) on the control and data connections
};

// Whether a value can travel in an access string: it may not hold the pair separator '&' nor a
// line break (the reader splits at both).
bool isFtpAccessValue(const QString &value);

// The access string of the four values, in the order above, and "&Security=TLS" when tls is set.
// Every value must pass isFtpAccessValue.
QString formatFtpAccess(const FtpAccess &access);

// Reads an access string: every '&' (and every CR LF) ends a pair, the first '=' of a
// pair splits name and value, names are compared without regard to case, the first pair of a
// name wins, unknown names are ignored and missing ones give the empty text.
FtpAccess parseFtpAccess(const QString &accessString);

} // namespace xpl
