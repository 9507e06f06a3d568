#include "host/base/checkresult.h"

#include "host/base/abort.h"

namespace xpl {

QByteArray CheckResultServ(const ServerReply &reply, bool abort, int)
{
    if (!reply.ok) {
        // Only an error the server itself sent is introduced as the server's.
        MensErro(reply.answered
                     ? QStringLiteral("O servidor de aplicação retornou um erro:\n%1").arg(reply.error)
                     : reply.error,
                 abort);
        return {};
    }
    return reply.payload;
}

} // namespace xpl
