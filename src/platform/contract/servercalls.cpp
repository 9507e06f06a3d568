/*
 * Derives a call's argument kinds from its parameter table and helps take prefixed replies apart.
 */
#include "platform/contract/servercalls.h"

#include <cstring>

namespace xpl::calls {

QList<wire::ArgKind> Call::argKinds() const
{
    QList<wire::ArgKind> kinds;
    kinds.reserve(qsizetype(params.size()));
    for (const Param &param : params)
        kinds.append(param.kind);
    return kinds;
}

bool hasPrefix(const QString &reply, const char *prefix)
{
    return reply.startsWith(QLatin1String(prefix));
}

// Cuts by length without comparing, so check hasPrefix first. "ERRO_ZIP" also starts with "ERRO",
// which would leave "_ZIP" in the remainder.
QString afterPrefix(const QString &reply, const char *prefix)
{
    return reply.mid(qsizetype(std::strlen(prefix)));
}

} // namespace xpl::calls
