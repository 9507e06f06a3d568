/*
 * Checks a call against its entry in the call table and only then hands it to the connection. Both
 * entry points run the same check first: module, then argument count, then the kind and passing
 * mode of each argument. The first difference found ends the check with HostError, so a mismatched
 * call is never sent.
 */
#include "platform/net/servercall.h"

#include "platform/core/hosterror.h"

namespace xpl {

namespace {

wire::ArgKind wireKind(ServerArg::Kind kind)
{
    switch (kind) {
    case ServerArg::Kind::Date:
        return wire::ArgKind::Date;
    case ServerArg::Kind::Integer:
        return wire::ArgKind::Integer;
    case ServerArg::Kind::String:
        // Text is the fallback: a kind without a case of its own would travel as String too.
        break;
    }
    return wire::ArgKind::String;
}

void requireMatch(const TNetConnection &connection, const calls::Call &call, const QList<ServerArg> &args)
{
    QString mismatch;
    if (connection.serverName().compare(call.moduleName(), Qt::CaseInsensitive) != 0) {
        mismatch = QStringLiteral("a conexão é do módulo %1").arg(connection.serverName());
    } else if (args.size() != qsizetype(call.params.size())) {
        mismatch = QStringLiteral("%1 argumento(s) em vez de %2").arg(args.size()).arg(call.params.size());
    } else {
        // Stops at the first argument that differs and shows its position counted from 1. An
        // integer passed by value at index 1, where the table wants a date by reference, reads "o
        // argumento 2 deveria ser data por referência".
        for (qsizetype i = 0; i < args.size() && mismatch.isEmpty(); ++i) {
            const calls::Param &param = call.params[std::size_t(i)];
            const bool byRef = args[i].target != nullptr;
            if (wireKind(args[i].kind) != param.kind || byRef != param.byRef)
                mismatch = QStringLiteral("o argumento %1 deveria ser %2%3")
                               .arg(i + 1)
                               .arg(wire::kindName(param.kind),
                                    param.byRef ? QStringLiteral(" por referência") : QString());
        }
    }
    if (!mismatch.isEmpty())
        throw HostError(QStringLiteral("A chamada %1.%2 ao servidor de aplicação não confere com a tabela de "
                                       "chamadas: %3.\nEste programa precisa ser corrigido.")
                            .arg(call.moduleName(), call.name(), mismatch));
}

} // namespace

ServerReply callServer(TNetConnection &connection, const calls::Call &call, const QList<ServerArg> &args)
{
    requireMatch(connection, call, args);
    return connection.call(call.name(), args);
}

ServerReply callServerRows(TNetConnection &connection, const calls::Call &call, const QList<ServerArg> &args,
                           RowReceiver &receiver)
{
    requireMatch(connection, call, args);
    return connection.callRows(call.name(), args, receiver);
}

} // namespace xpl
