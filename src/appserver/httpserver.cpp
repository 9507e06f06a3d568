#include "appserver/httpserver.h"

#include "appserver/remotemodule.h"
#include "appserver/serverlog.h"
#include "appserver/serversettings.h"
#include "platform/core/hosterror.h"

#include <QElapsedTimer>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <httplib.h>
#include <sys/socket.h>

namespace xpl {

namespace {

// Request bodies hold only call arguments; anything larger is refused.
constexpr size_t maxRequestBody = 16 * 1024 * 1024;

// A reply: the header line and the payload, kept apart so the payload (a data packet of any
// size) is written to the socket from the buffer it was built in.
struct ReplyBytes
{
    QByteArray header;
    QByteArray payload;
};

void sendReply(httplib::Response &res, std::shared_ptr<ReplyBytes> reply)
{
    const size_t total = size_t(reply->header.size()) + size_t(reply->payload.size());
    res.set_content_provider(
        total, "application/octet-stream", [reply](size_t offset, size_t length, httplib::DataSink &sink) {
            const size_t headerSize = size_t(reply->header.size());
            while (length > 0) {
                const QByteArray &part = offset < headerSize ? reply->header : reply->payload;
                const size_t start = offset < headerSize ? offset : offset - headerSize;
                const size_t count = std::min(length, size_t(part.size()) - start);
                if (!sink.write(part.constData() + start, count))
                    return false;
                offset += count;
                length -= count;
            }
            return true;
        });
}

// The address a call comes from. Behind a load balancer named in [Server] TrustedProxies, the last
// X-Forwarded-For address: the one the balancer appended; earlier ones come from the caller and
// prove nothing. Anyone else's X-Forwarded-For is ignored.
QString callerAddress(const httplib::Request &req, const QStringList &trustedProxies)
{
    const QString peer = QString::fromStdString(req.remote_addr);
    const size_t forwarded = req.get_header_value_count("X-Forwarded-For");
    if (forwarded == 0 || trustedProxies.isEmpty())
        return peer;
    const std::optional<QString> normalPeer = normalIpAddress(peer);
    if (!normalPeer || !trustedProxies.contains(*normalPeer))
        return peer;
    const QString last = QString::fromStdString(req.get_header_value("X-Forwarded-For", forwarded - 1))
                             .section(QLatin1Char(','), -1);
    return normalIpAddress(last).value_or(peer);
}

// httplib's stop() also ends every reply being written (a content provider stops sending once
// the server is stopping), so a call in flight at SIGTERM would run to its end but lose its
// reply. closeListener() only shuts the listening socket: accept() fails, no new connection is
// taken, and listen_after_bind() returns once every accepted connection has been served
// (a kept-alive connection for at most its keep-alive count and time-out).
class DrainingServer final : public httplib::Server
{
public:
    void closeListener()
    {
        mClosing = true;
        const socket_t sock = svr_sock_.load();
        if (sock != INVALID_SOCKET)
            ::shutdown(sock, SHUT_RDWR);
    }
    // True once closeListener() ran: the end of listening was asked for, not a failure.
    bool closing() const { return mClosing; }

private:
    std::atomic<bool> mClosing = false;
};

} // namespace

struct AppHttpServer::Impl
{
    Impl(const AppServerSettings &settings, const ModuleRegistry &registry, ThreadDatabase &database,
         ServerLog &log)
        : settings(settings), registry(registry), database(database), log(log)
    {
    }

    const AppServerSettings &settings;
    const ModuleRegistry &registry;
    ThreadDatabase &database;
    ServerLog &log;
    DrainingServer server;

    void handleCall(const httplib::Request &req, httplib::Response &res);
};

void AppHttpServer::Impl::handleCall(const httplib::Request &req, httplib::Response &res)
{
    // The path arrives decoded already; decoding the captured parts again would turn a literal
    // '%' sequence into something else, so use them as they are.
    const QString serverName = QString::fromStdString(req.matches[1].str());
    const QString method = QString::fromStdString(req.matches[2].str());
    QString error;
    std::optional<QList<wire::Arg>> args =
        wire::decodeArgs(QByteArrayView(req.body.data(), req.body.size()), &error);
    if (!args) {
        log.write(QStringLiteral("%1.%2: requisição malformada (%3)").arg(serverName, method, error));
        res.status = 400;
        res.set_content(QStringLiteral("Requisição malformada: %1\n").arg(error).toStdString(),
                        "text/plain; charset=utf-8");
        return;
    }
    QElapsedTimer timer;
    timer.start();
    const std::string authorization = req.get_header_value("Authorization");
    const Caller caller{callerAddress(req, settings.trustedProxies),
                        authorization.starts_with("Bearer ")
                            ? QByteArray::fromStdString(authorization.substr(7))
                            : QByteArray()};
    CallOutcome outcome = registry.call(serverName, method, std::move(*args), database, settings, caller);
    auto reply = std::make_shared<ReplyBytes>();
    if (outcome.ok) {
        reply->header = wire::encodeOkHeader(outcome.result.kind, outcome.refs);
        reply->payload = std::move(outcome.result.payload);
        log.write(QStringLiteral("%1.%2: ok, %3 bytes, %4 ms")
                      .arg(serverName, method)
                      .arg(reply->payload.size())
                      .arg(timer.elapsed()));
    } else {
        reply->header = wire::encodeErrorHeader(outcome.error);
        log.write(QStringLiteral("%1.%2: erro, %3")
                      .arg(serverName, method,
                           QString(outcome.error).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    }
    res.status = 200;
    sendReply(res, std::move(reply));
}

AppHttpServer::AppHttpServer(const AppServerSettings &settings, const ModuleRegistry &registry,
                             ThreadDatabase &database, ServerLog &log)
    : mImpl(std::make_unique<Impl>(settings, registry, database, log))
{
    httplib::Server &server = mImpl->server;
    const int threads = settings.threads;
    server.new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
    server.set_payload_max_length(maxRequestBody);
    // Header and payload go out in separate writes; without this each reply waits for a delayed ACK.
    server.set_tcp_nodelay(true);
    // httplib's default sets SO_REUSEPORT, which would let a second server share the port and
    // take half the calls; SO_REUSEADDR alone still allows a restart right after a stop.
    server.set_socket_options([](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    server.Get("/ping", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("pong", "text/plain");
    });
    Impl *impl = mImpl.get();
    server.Post(R"(/call/([^/]+)/([^/]+))",
                [impl](const httplib::Request &req, httplib::Response &res) { impl->handleCall(req, res); });
    server.set_exception_handler(
        [impl](const httplib::Request &, httplib::Response &res, std::exception_ptr ep) {
            QString what = QStringLiteral("exceção desconhecida");
            try {
                std::rethrow_exception(ep);
            } catch (const std::exception &e) {
                what = QString::fromLocal8Bit(e.what());
            } catch (...) {
            }
            impl->log.write(QStringLiteral("erro interno: %1").arg(what));
            res.status = 500;
            res.set_content("Erro interno do servidor de aplicação.\n", "text/plain; charset=utf-8");
        });
}

AppHttpServer::~AppHttpServer() = default;

int AppHttpServer::bind(const QString &address, int port)
{
    const std::string host = address.toStdString();
    errno = 0;
    int bound = -1;
    if (port == 0) {
        bound = mImpl->server.bind_to_any_port(host);
    } else if (mImpl->server.bind_to_port(host, port)) {
        bound = port;
    }
    if (bound <= 0) {
        const int error = errno;
        throw HostError(
            QStringLiteral("Não foi possível abrir a porta %1 em %2: %3.\n"
                           "Verifique se outro programa já usa essa porta ou altere [Server] Port.")
                .arg(port)
                .arg(address)
                .arg(error != 0 ? QString::fromLocal8Bit(std::strerror(error))
                                : QStringLiteral("endereço inválido ou porta em uso")));
    }
    return bound;
}

bool AppHttpServer::listen()
{
    const bool listened = mImpl->server.listen_after_bind();
    return listened || mImpl->server.closing();
}

void AppHttpServer::stop()
{
    mImpl->server.closeListener();
}

} // namespace xpl
