#include "platform/net/netconnection.h"

#include "platform/core/hosterror.h"
#include "platform/core/uiwait.h"
#include "platform/net/connectprobe.h"
#include "platform/net/wireprotocol.h"

#include <algorithm>
#include <httplib.h>
#include <openssl/x509.h>

namespace xpl {

ServerArg ServerArg::value(const QString &text)
{
    ServerArg arg;
    arg.text = text;
    return arg;
}

ServerArg ServerArg::ref(QString &target)
{
    ServerArg arg;
    arg.text = target;
    arg.target = &target;
    return arg;
}

ServerArg ServerArg::date(const QDate &date)
{
    ServerArg arg;
    arg.kind = Kind::Date;
    arg.dateValue = date;
    return arg;
}

ServerArg ServerArg::integer(qint64 value)
{
    ServerArg arg;
    arg.kind = Kind::Integer;
    arg.integerValue = value;
    return arg;
}

struct TNetConnection::Transport
{
    // httplib picks plain or TLS from the scheme.
    explicit Transport(const QString &schemeHostPort) : client(schemeHostPort.toStdString()) {}
    httplib::Client client;
};

TNetConnection::TNetConnection(QString serverName) : mServerName(std::move(serverName)) {}

TNetConnection::~TNetConnection() = default;

void TNetConnection::setHost(const QString &host)
{
    if (host != mHost)
        disconnect();
    mHost = host;
}

void TNetConnection::setPort(int port)
{
    if (port != mPort)
        disconnect();
    mPort = port;
}

void TNetConnection::setTls(bool on, const QString &caFile)
{
    if (on != mTls || caFile != mCaFile)
        disconnect();
    mTls = on;
    mCaFile = caFile;
}

void TNetConnection::setTimeoutSeconds(int seconds)
{
    mTimeoutSeconds = std::max(1, seconds);
    if (mTransport) {
        mTransport->client.set_read_timeout(mTimeoutSeconds);
        mTransport->client.set_write_timeout(mTimeoutSeconds);
    }
}

void TNetConnection::setConnectTimeoutSeconds(int seconds)
{
    mConnectTimeoutSeconds = std::max(1, seconds);
}

QString TNetConnection::address() const
{
    return mHost.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(mHost).arg(mPort)
                                            : QStringLiteral("%1:%2").arg(mHost).arg(mPort);
}

void TNetConnection::connect()
{
    disconnect();
    if (OnBeforeConnect)
        OnBeforeConnect(*this);

    auto transport = std::make_unique<Transport>(
        (mTls ? QStringLiteral("https://") : QStringLiteral("http://")) + address());
    httplib::Client &client = transport->client;
    if (mTls) {
        if (!mCaFile.isEmpty())
            client.set_ca_cert_path(mCaFile.toStdString());
        client.enable_server_certificate_verification(true);
    }
    // The check has its own short limit; calls then wait up to the call timeout.
    client.set_connection_timeout(mConnectTimeoutSeconds);
    client.set_read_timeout(mConnectTimeoutSeconds);
    client.set_write_timeout(mConnectTimeoutSeconds);
    client.set_keep_alive(true);
    // Request line, headers and body are separate writes; don't let them wait for ACKs.
    client.set_tcp_nodelay(true);

    const QString check =
        QStringLiteral("\nVerifique se o servidor de aplicação está em execução e o endereço "
                       "nas configurações.");
    const auto failure = [this, &check](const QString &cause) {
        return HostError(QStringLiteral("Não foi possível conectar ao servidor de aplicação em %1: %2.")
                             .arg(address(), cause) +
                         check);
    };
    const httplib::Result result = uiWait([&] { return client.Get("/ping"); });
    if (!result) {
        switch (result.error()) {
        case httplib::Error::Connection: {
            QString cause =
                uiWait([&] { return probeConnectError(mHost, mPort, mConnectTimeoutSeconds * 1000); });
            if (cause.isEmpty())
                cause = QStringLiteral("a conexão foi encerrada");
            throw HostError(
                QStringLiteral("Nenhum servidor de aplicação respondeu em %1: %2.").arg(address(), cause) +
                check);
        }
        case httplib::Error::ConnectionTimeout:
            throw HostError(
                QStringLiteral("Nenhum servidor de aplicação respondeu em %1 dentro do tempo de "
                               "verificação da conexão (%2 s), [AppServer] ConnectTimeoutSeconds.")
                    .arg(address())
                    .arg(mConnectTimeoutSeconds) +
                check);
        case httplib::Error::Read:
            throw HostError(
                QStringLiteral("Nenhum servidor de aplicação respondeu em %1 dentro do tempo de "
                               "verificação da conexão (%2 s), [AppServer] ConnectTimeoutSeconds%3.")
                    .arg(address())
                    .arg(mConnectTimeoutSeconds)
                    .arg(mTls ? QString()
                              : QStringLiteral("; se ele atende por HTTPS, configure [AppServer] "
                                               "CAFile ou [AppServer] Tls")) +
                check);
        case httplib::Error::SSLConnection:
            throw failure(
                QStringLiteral("a negociação TLS falhou (o servidor atende por HTTPS nesse endereço?)"));
        case httplib::Error::SSLLoadingCerts:
            throw failure(
                mCaFile.isEmpty()
                    ? QStringLiteral("não foi possível ler as autoridades certificadoras do sistema")
                    : QStringLiteral("não foi possível ler a autoridade certificadora "
                                     "[AppServer] CAFile (%1)")
                          .arg(mCaFile));
        case httplib::Error::SSLServerVerification: {
            const long verify = client.get_openssl_verify_result();
            throw failure(
                QStringLiteral("o certificado do servidor não é confiável (%1); confira [AppServer] CAFile "
                               "e o certificado do servidor de aplicação")
                    .arg(verify != X509_V_OK ? QString::fromLatin1(X509_verify_cert_error_string(verify))
                                             : QStringLiteral("ele não foi emitido para %1").arg(mHost)));
        }
        default:
            throw failure(QString::fromStdString(httplib::to_string(result.error())));
        }
    }
    if (result->status == 503)
        throw failure(QString::fromStdString(result->body).trimmed());
    if (result->status != 200 || result->body != "pong")
        throw HostError(QStringLiteral("O endereço %1 não responde como servidor de aplicação (HTTP %2).")
                            .arg(address())
                            .arg(result->status) +
                        check);
    client.set_read_timeout(mTimeoutSeconds);
    client.set_write_timeout(mTimeoutSeconds);
    mTransport = std::move(transport);
    mConnected = true;
}

void TNetConnection::disconnect()
{
    mTransport.reset();
    mConnected = false;
}

ServerReply TNetConnection::fail(QString error, bool answered)
{
    if (ThrowException)
        throw HostError(error);
    ServerReply reply;
    reply.answered = answered;
    reply.error = std::move(error);
    return reply;
}

ServerReply TNetConnection::call(const QString &method, std::initializer_list<ServerArg> args)
{
    return call(method, QList<ServerArg>(args));
}

ServerReply TNetConnection::call(const QString &method, const QList<ServerArg> &args)
{
    if (!mConnected) {
        try {
            connect();
        } catch (const HostError &error) {
            return fail(error.text());
        }
    }
    return uiWait([&] { return callOnce(method, args); });
}

ServerReply TNetConnection::callOnce(const QString &method, const QList<ServerArg> &args)
{
    QList<wire::Arg> wireArgs;
    wireArgs.reserve(args.size());
    for (const ServerArg &arg : args) {
        wire::Arg out;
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
    request.path = wire::callPath(mServerName, method).toStdString();
    request.set_header("Content-Type", "application/json");
    if (!mSessionToken.isEmpty())
        request.set_header("Authorization", "Bearer " + mSessionToken.toStdString());
    request.body = wire::encodeArgs(wireArgs).toStdString();
    // The reply goes straight into one buffer; the payload is later cut out of it in place.
    QByteArray buffer;
    request.content_receiver = [&buffer](const char *data, size_t length, uint64_t offset, uint64_t total) {
        if (offset == 0 && total > 0 && total < uint64_t(std::numeric_limits<qsizetype>::max()))
            buffer.reserve(qsizetype(total));
        buffer.append(data, qsizetype(length));
        return true;
    };

    const QString where = QStringLiteral("Falha na comunicação com o servidor de aplicação em %1 ao chamar "
                                         "%2.%3: %4")
                              .arg(address(), mServerName, method);
    httplib::Response response;
    httplib::Error error = httplib::Error::Success;
    if (!mTransport->client.send(request, response, error)) {
        disconnect();
        QString cause;
        switch (error) {
        case httplib::Error::Connection:
            cause = probeConnectError(mHost, mPort, mConnectTimeoutSeconds * 1000);
            if (cause.isEmpty())
                cause = QStringLiteral("conexão perdida");
            break;
        case httplib::Error::Read:
            cause = QStringLiteral("sem resposta (conexão encerrada pelo servidor ou tempo de espera da "
                                   "chamada de %1 s esgotado, [AppServer] CallTimeoutSeconds)")
                        .arg(mTimeoutSeconds);
            break;
        case httplib::Error::Write:
            cause = QStringLiteral("não foi possível enviar a requisição");
            break;
        default:
            cause = QString::fromStdString(httplib::to_string(error));
            break;
        }
        return fail(where.arg(cause));
    }
    if (response.status != 200) {
        return fail(where.arg(QStringLiteral("o servidor recusou a requisição (HTTP %1: %2)")
                                  .arg(response.status)
                                  .arg(QString::fromUtf8(buffer.left(200)).trimmed())),
                    true);
    }

    const qsizetype end = buffer.indexOf('\n');
    if (end < 0)
        return fail(where.arg(QStringLiteral("resposta sem cabeçalho")));
    QString parseError;
    const std::optional<wire::ReplyHeader> header =
        wire::decodeReplyHeader(QByteArrayView(buffer.constData(), end), &parseError);
    if (!header)
        return fail(where.arg(parseError));
    if (!header->ok)
        return fail(header->error, true);
    if (header->kind != QLatin1String(wire::kindPacket) && header->kind != QLatin1String(wire::kindText) &&
        header->kind != QLatin1String(wire::kindNone))
        return fail(where.arg(QStringLiteral("tipo de resposta desconhecido \"%1\"").arg(header->kind)));
    if (header->refs.size() != args.size())
        return fail(where.arg(QStringLiteral("a resposta devolveu %1 argumento(s), a chamada enviou %2")
                                  .arg(header->refs.size())
                                  .arg(args.size())));

    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i].target && header->refs[i])
            *args[i].target = *header->refs[i];
    }
    ServerReply reply;
    reply.ok = true;
    reply.kind = header->kind;
    buffer.remove(0, end + 1);
    reply.payload = std::move(buffer);
    return reply;
}

} // namespace xpl
