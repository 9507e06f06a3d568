#include "platform/net/netconnection.h"

#include "platform/contract/servercalls.h"
#include "platform/core/hosterror.h"
#include "platform/core/uiwait.h"
#include "platform/dataset/datapacketwriter.h"
#include "platform/net/connectprobe.h"
#include "platform/net/wireprotocol.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <httplib.h>
#include <mutex>
#include <openssl/x509.h>
#include <thread>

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
    const httplib::Result result = uiWait([&] { return client.Get(calls::connectCheckPath); });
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

namespace {

httplib::Request buildRequest(const QString &serverName, const QString &method, const QList<ServerArg> &args,
                              const QByteArray &sessionToken)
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
    request.path = wire::callPath(serverName, method).toStdString();
    request.set_header("Content-Type", "application/json");
    if (!sessionToken.isEmpty())
        request.set_header("Authorization", "Bearer " + sessionToken.toStdString());
    request.body = wire::encodeArgs(wireArgs).toStdString();
    return request;
}

// What is wrong with a successful header for this call; empty when it fits.
QString headerMismatch(const wire::ReplyHeader &header, const QList<ServerArg> &args)
{
    if (header.kind != QLatin1String(wire::kindPacket) && header.kind != QLatin1String(wire::kindText) &&
        header.kind != QLatin1String(wire::kindNone) && header.kind != QLatin1String(wire::kindRows))
        return QStringLiteral("tipo de resposta desconhecido \"%1\"").arg(header.kind);
    if (header.refs.size() != args.size())
        return QStringLiteral("a resposta devolveu %1 argumento(s), a chamada enviou %2")
            .arg(header.refs.size())
            .arg(args.size());
    return {};
}

void writeBackRefs(const wire::ReplyHeader &header, const QList<ServerArg> &args)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i].target && header.refs[i])
            *args[i].target = *header.refs[i];
    }
}

// Turns a row stream into a data packet, for callers that take every reply whole.
class PacketFromRows final : public RowStreamDecoder::Handler
{
public:
    PacketFromRows() : mWriter(mSink) {}
    void fields(const QList<FieldDef> &fields) override { mWriter.begin(fields); }
    void row(const RowValues &values) override
    {
        mWriter.beginRow();
        for (int i = 0; i < values.size(); ++i) {
            if (!values.isNull(i))
                mWriter.setCanonical(i, values.value(i));
        }
        mWriter.endRow();
    }
    QByteArray finish()
    {
        mWriter.end();
        return std::move(mSink.data());
    }

private:
    ByteArraySink mSink;
    DataPacketWriter mWriter;
};

// Blocks of a streamed reply handed from the reading thread to the calling one, bounded in bytes.
class BlockQueue
{
public:
    explicit BlockQueue(std::size_t limit) : mLimit(limit) {}

    // Reading side: adds bytes, to the last block while it is small (so a taker that keeps up
    // gets each piece at once, one that lags gets big blocks); waits while the queue is full.
    // False once the taker has stopped.
    bool append(const char *data, std::size_t size)
    {
        std::unique_lock lock(mMutex);
        mSpace.wait(lock, [this] { return mStopped || mBytes < mLimit; });
        if (mStopped)
            return false;
        if (!mBlocks.empty() && mBlocks.back().size() < kBlock)
            mBlocks.back().append(data, size);
        else
            mBlocks.emplace_back(data, size);
        mBytes += size;
        mData.notify_one();
        return true;
    }
    void close(bool sent, httplib::Error error)
    {
        std::lock_guard lock(mMutex);
        mClosed = true;
        mSent = sent;
        mError = error;
        mData.notify_one();
    }
    void setStatus(int status)
    {
        std::lock_guard lock(mMutex);
        mStatus = status;
    }

    enum class Take
    {
        Block,
        Nothing, // nothing came within the wait
        Closed,  // the reading side is done and everything was taken
    };
    // Taking side: the next block, waiting at most wait.
    Take take(std::string &block, std::chrono::milliseconds wait)
    {
        std::unique_lock lock(mMutex);
        if (!mData.wait_for(lock, wait, [this] { return !mBlocks.empty() || mClosed; }))
            return Take::Nothing;
        if (mBlocks.empty())
            return Take::Closed;
        block = std::move(mBlocks.front());
        mBlocks.pop_front();
        mBytes -= block.size();
        mSpace.notify_one();
        return Take::Block;
    }
    // Taking side: the reading side is to stop at its next piece.
    void stop()
    {
        std::lock_guard lock(mMutex);
        mStopped = true;
        mSpace.notify_one();
    }
    int status() const
    {
        std::lock_guard lock(mMutex);
        return mStatus;
    }
    bool sent() const
    {
        std::lock_guard lock(mMutex);
        return mSent;
    }
    httplib::Error error() const
    {
        std::lock_guard lock(mMutex);
        return mError;
    }

private:
    static constexpr std::size_t kBlock = 64 * 1024;
    mutable std::mutex mMutex;
    std::condition_variable mData;
    std::condition_variable mSpace;
    std::deque<std::string> mBlocks;
    std::size_t mBytes = 0;
    std::size_t mLimit;
    bool mStopped = false;
    bool mClosed = false;
    bool mSent = false;
    httplib::Error mError = httplib::Error::Success;
    int mStatus = 0;
};

// The receiver's calls, told apart from the decoder's own complaints.
class TrackedReceiver final : public RowStreamDecoder::Handler
{
public:
    explicit TrackedReceiver(RowReceiver &receiver) : mReceiver(receiver) {}
    void fields(const QList<FieldDef> &fields) override
    {
        inReceiver = true;
        mReceiver.fields(fields);
        inReceiver = false;
    }
    void row(const RowValues &values) override
    {
        inReceiver = true;
        mReceiver.row(values);
        inReceiver = false;
    }
    bool inReceiver = false;

private:
    RowReceiver &mReceiver;
};

constexpr qsizetype kMaxHeaderLine = 16 * 1024 * 1024;

} // namespace

QString TNetConnection::failureText(const QString &method) const
{
    return QStringLiteral("Falha na comunicação com o servidor de aplicação em %1 ao chamar %2.%3: %4")
        .arg(address(), mServerName, method);
}

QString TNetConnection::transportCause(int code) const
{
    switch (static_cast<httplib::Error>(code)) {
    case httplib::Error::Connection: {
        const QString cause = probeConnectError(mHost, mPort, mConnectTimeoutSeconds * 1000);
        return cause.isEmpty() ? QStringLiteral("conexão perdida") : cause;
    }
    case httplib::Error::Read:
        return QStringLiteral("sem resposta (conexão encerrada pelo servidor ou tempo de espera da "
                              "chamada de %1 s esgotado, [AppServer] CallTimeoutSeconds)")
            .arg(mTimeoutSeconds);
    case httplib::Error::Write:
        return QStringLiteral("não foi possível enviar a requisição");
    default:
        return QString::fromStdString(httplib::to_string(static_cast<httplib::Error>(code)));
    }
}

ServerReply TNetConnection::callOnce(const QString &method, const QList<ServerArg> &args)
{
    httplib::Request request = buildRequest(mServerName, method, args, mSessionToken);
    // The reply goes straight into one buffer; the payload is later cut out of it in place.
    QByteArray buffer;
    request.content_receiver = [&buffer](const char *data, size_t length, uint64_t offset, uint64_t total) {
        if (offset == 0 && total > 0 && total < uint64_t(std::numeric_limits<qsizetype>::max()))
            buffer.reserve(qsizetype(total));
        buffer.append(data, qsizetype(length));
        return true;
    };

    const QString where = failureText(method);
    httplib::Response response;
    httplib::Error error = httplib::Error::Success;
    if (!mTransport->client.send(request, response, error)) {
        disconnect();
        return fail(where.arg(transportCause(int(error))));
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
    if (const QString mismatch = headerMismatch(*header, args); !mismatch.isEmpty())
        return fail(where.arg(mismatch));

    ServerReply reply;
    reply.ok = true;
    reply.kind = header->kind;
    buffer.remove(0, end + 1);
    if (header->kind == QLatin1String(wire::kindRows)) {
        // Taken whole: the rows become the data packet they stand for.
        RowStreamDecoder decoder;
        PacketFromRows packet;
        try {
            decoder.feed(buffer.constData(), std::size_t(buffer.size()), packet);
        } catch (const HostError &malformed) {
            return fail(where.arg(malformed.text()));
        }
        if (decoder.failed())
            return fail(decoder.failure(), true);
        if (!decoder.finished())
            return fail(where.arg(QStringLiteral("resposta incompleta")));
        reply.kind = QLatin1String(wire::kindPacket);
        buffer = packet.finish();
    }
    writeBackRefs(*header, args);
    reply.payload = std::move(buffer);
    return reply;
}

ServerReply TNetConnection::callRows(const QString &method, const QList<ServerArg> &args,
                                     RowReceiver &receiver)
{
    if (!mConnected) {
        try {
            connect();
        } catch (const HostError &error) {
            return fail(error.text());
        }
    }
    httplib::Request request = buildRequest(mServerName, method, args, mSessionToken);
    BlockQueue queue(kStreamAhead);
    request.response_handler = [&queue](const httplib::Response &response) {
        queue.setStatus(response.status);
        return true;
    };
    request.content_receiver = [&queue](const char *data, size_t length, uint64_t, uint64_t) {
        return queue.append(data, length);
    };
    httplib::Client &client = mTransport->client;
    std::thread reader([&] {
        httplib::Response response;
        httplib::Error error = httplib::Error::Success;
        const bool sent = client.send(request, response, error);
        queue.close(sent, error);
    });
    const auto stopReader = [&] {
        queue.stop();
        reader.join();
    };

    const QString where = failureText(method);
    QByteArray head; // the header line, then (for a refused request) the start of the body
    std::optional<wire::ReplyHeader> header;
    QString problem; // a reply that cannot be read; the reader is stopped and the connection dropped
    RowStreamDecoder decoder;
    TrackedReceiver tracked(receiver);
    std::string block;
    try {
        for (;;) {
            const BlockQueue::Take taken = queue.take(block, std::chrono::milliseconds(50));
            if (taken == BlockQueue::Take::Closed)
                break;
            if (taken == BlockQueue::Take::Nothing) {
                tracked.inReceiver = true;
                receiver.waiting();
                tracked.inReceiver = false;
                continue;
            }
            std::string_view data(block);
            if (queue.status() != 200) {
                if (head.size() < 200)
                    head.append(data.data(), qsizetype(std::min<std::size_t>(data.size(), 200)));
                continue;
            }
            if (!header) {
                const std::size_t end = data.find('\n');
                head.append(data.data(), qsizetype(end == std::string_view::npos ? data.size() : end));
                if (end == std::string_view::npos) {
                    if (head.size() > kMaxHeaderLine) {
                        problem = QStringLiteral("cabeçalho da resposta longo demais");
                        break;
                    }
                    continue;
                }
                QString parseError;
                header = wire::decodeReplyHeader(head, &parseError);
                if (!header) {
                    problem = parseError;
                    break;
                }
                if (!header->ok)
                    break; // an error reply has nothing after its header
                if (const QString mismatch = headerMismatch(*header, args); !mismatch.isEmpty()) {
                    problem = mismatch;
                    break;
                }
                if (header->kind != QLatin1String(wire::kindRows)) {
                    problem = QStringLiteral("resposta do tipo \"%1\" onde se esperava um fluxo de registros")
                                  .arg(header->kind);
                    break;
                }
                tracked.inReceiver = true;
                receiver.started(header->count);
                tracked.inReceiver = false;
                data.remove_prefix(end + 1);
            }
            decoder.feed(data.data(), data.size(), tracked);
        }
    } catch (const HostError &error) {
        if (tracked.inReceiver) {
            stopReader();
            disconnect();
            throw;
        }
        problem = error.text(); // the decoder's: the stream is damaged
    } catch (...) {
        stopReader();
        disconnect();
        throw;
    }
    stopReader();

    if (!problem.isEmpty()) {
        disconnect();
        return fail(where.arg(problem));
    }
    if (header && !header->ok) {
        if (!queue.sent())
            disconnect();
        return fail(header->error, true);
    }
    if (!queue.sent()) {
        disconnect();
        return fail(where.arg(transportCause(int(queue.error()))));
    }
    if (queue.status() != 200)
        return fail(where.arg(QStringLiteral("o servidor recusou a requisição (HTTP %1: %2)")
                                  .arg(queue.status())
                                  .arg(QString::fromUtf8(head).trimmed())));
    if (!header)
        return fail(where.arg(QStringLiteral("resposta sem cabeçalho")));
    if (decoder.failed())
        return fail(decoder.failure(), true);
    if (!decoder.finished()) {
        disconnect();
        return fail(where.arg(QStringLiteral("resposta incompleta")));
    }
    writeBackRefs(*header, args);
    ServerReply reply;
    reply.ok = true;
    reply.kind = header->kind;
    return reply;
}

} // namespace xpl
