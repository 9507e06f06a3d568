#include "host/base/checkresult.h"

#include "host/base/abort.h"

namespace xpl {

QByteArray CheckResultServ(const ServerReply &reply, bool abort, int)
{
    if (!reply.ok) {
        MensErro(QStringLiteral("O servidor de aplicação retornou um erro:\n%1").arg(reply.error), abort);
        return {};
    }
    return reply.payload;
}

} // namespace xpl
