#pragma once

#include <QString>

namespace xpl {

// The operating system's reason for an errno value, in Portuguese, followed by the system's own
// text in parentheses for a technician ("conexão recusada (Connection refused)"). Values without
// a Portuguese text give the system's text alone.
QString systemReason(int errnoValue);

// The same for a getaddrinfo() result code.
QString resolverReason(int gaiCode);

// A reason already given as the system's text (QFile::errorString(), which holds strerror()'s
// text): in Portuguese with that text after it when it is one of the known reasons, else as is.
QString translatedReason(const QString &systemText);

} // namespace xpl
