/*
 * Builds the HTTP request of a remote call, then checks and applies the header that answers it.
 * Arguments are matched by position in both directions, so their order must not change between
 * sending and writing back. headerMismatch() has to accept a header before writeBackRefs() may use
 * it.
 */
#include "platform/net/netrequest.h"

namespace xpl::netcall {

httplib::Request buildRequest(const QString &serverName, const QString &method, const QList<ServerArg> &args,
                              const QByteArray &sessionToken)
{
    QList<wire::Arg> wireArgs;
    wireArgs.reserve(args.size());
    for (const ServerArg &arg : args) {
        wire::Arg out;
        // Only the field that belongs to the kind is copied; a by-reference argument travels as an
        // ordinary string.
        switch (arg.kind) {
        case ServerArg::Kind::String:
            out.kind = wire::ArgKind::String;
            out.text = arg.text;
            break;
        case ServerArg::Kind::Date:
            out.kind = wire::ArgKind::Date;
            out.date = arg.dateValue;
            break;
        case ServerArg::Kind::Integer:
            out.kind = wire::ArgKind::Integer;
            out.integer = arg.integerValue;
            break;
        }
        wireArgs.append(std::move(out));
    }
    httplib::Request request;
    request.method = "POST";
    request.path = wire::callPath(serverName, method).toStdString();
    request.set_header("Content-Type", "application/json");
    if (!sessionToken.isEmpty())
        request.set_header("Authorization", "Bearer " + sessionToken.toStdString());
    request.body = wire::encodeArgs(wireArgs).toStdString();
    return request;
}

QString headerMismatch(const wire::ReplyHeader &header, const QList<ServerArg> &args)
{
    if (header.kind != QLatin1String(wire::kindPacket) && header.kind != QLatin1String(wire::kindText) &&
        header.kind != QLatin1String(wire::kindNone) && header.kind != QLatin1String(wire::kindRows))
        return QStringLiteral("tipo de resposta desconhecido \"%1\"").arg(header.kind);
    // The server returns one entry per argument, not just per by-reference one: a call with three
    // arguments, one of them by reference, needs three entries.
    if (header.refs.size() != args.size())
        return QStringLiteral("a resposta devolveu %1 argumento(s), a chamada enviou %2")
            .arg(header.refs.size())
            .arg(args.size());
    return {};
}

void writeBackRefs(const wire::ReplyHeader &header, const QList<ServerArg> &args)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        // Arguments without a target are passed over, and an empty entry leaves the caller's text
        // as it was.
        if (args[i].target && header.refs[i])
            *args[i].target = *header.refs[i];
    }
}

} // namespace xpl::netcall
