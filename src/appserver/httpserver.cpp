#include "appserver/httpserver.h"

#include "appserver/connectionio.h"
#include "appserver/connectiontable.h"
#include "appserver/httplimits.h"
#include "appserver/metrics.h"
#include "appserver/readiness.h"
#include "appserver/remotemodule.h"
#include "appserver/replybuffer.h"
#include "appserver/requestreader.h"
#include "appserver/serverlog.h"
#include "appserver/serversettings.h"
#include "appserver/threaddatabase.h"
#include "appserver/tlscontext.h"
#include "appserver/workerpool.h"
#include "platform/contract/servercalls.h"
#include "platform/core/hosterror.h"
#include "platform/dataset/datapacketwriter.h"
#include "platform/dataset/rowstream.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <httplib.h>
#include <malloc.h>
#include <mutex>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace xpl {

namespace {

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

const char *reasonPhrase(int status)
{
    switch (status) {
    case 400:
        return "Bad Request";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

QByteArray refusalResponse(int status, const QString &text)
{
    const QByteArray body = text.toUtf8() + '\n';
    return QByteArrayLiteral("HTTP/1.1 ") + QByteArray::number(status) + ' ' + reasonPhrase(status) +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The request line of a refused request, for its log line (cut short: it may be anything).
QString requestLine(const std::string &pending)
{
    const size_t end = std::min(pending.find("\r\n"), size_t(120));
    return QString::fromUtf8(pending.data(), qsizetype(std::min(end, pending.size())));
}

// One request handed to a worker: its bytes (copied, so the connection may go on reading), the
// reply the worker produces, and what the worker found. The connection's thread and the job share
// it, so a connection that gives up on a reply leaves the job to end on its own.
struct Exchange
{
    std::string request;
    QString clientAddress; // the caller's address (behind a trusted balancer, the forwarded one)
    bool last = false;     // the connection closes after this reply
    ReplyBuffer reply;
    // Set by the worker before reply.finish():
    bool ok = false;
    bool connectionClosed = false;
    int status = 0;                   // of the reply's status line
    std::optional<GaugeHold> waiting; // counted as waiting for a worker until one takes it
};

// The exchange the current worker thread is running, for the handlers' use.
thread_local Exchange *currentExchange = nullptr;

// The bytes of one request already read whole (RequestReader) for the HTTP library to parse,
// with the reply going into the exchange's buffer, which the connection's thread sends.
class RequestStream final : public httplib::Stream
{
public:
    RequestStream(Exchange &exchange, const std::string &peerIp, int peerPort)
        : mExchange(exchange), mPeerIp(peerIp), mPeerPort(peerPort)
    {
    }

    bool is_readable() const override { return mOffset < mExchange.request.size(); }
    bool is_writable() const override { return !mExchange.reply.abandoned(); }
    ssize_t read(char *ptr, size_t size) override
    {
        const size_t count = std::min(size, mExchange.request.size() - mOffset);
        std::memcpy(ptr, mExchange.request.data() + mOffset, count);
        mOffset += count;
        return ssize_t(count);
    }
    ssize_t write(const char *ptr, size_t size) override
    {
        if (mExchange.status == 0 && size >= 12 && std::memcmp(ptr, "HTTP/1.", 7) == 0)
            mExchange.status = std::atoi(std::string(ptr + 9, 3).c_str());
        return mExchange.reply.write(ptr, size) ? ssize_t(size) : -1;
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        ip = mPeerIp;
        port = mPeerPort;
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        ip.clear();
        port = 0;
    }
    socket_t socket() const override { return INVALID_SOCKET; }

private:
    Exchange &mExchange;
    std::string mPeerIp;
    int mPeerPort;
    size_t mOffset = 0;
};

// The token of an Authorization header "Bearer <token>" (the scheme in any case); else empty.
QByteArray bearerToken(const std::string &authorization)
{
    static constexpr std::string_view scheme = "bearer";
    if (authorization.size() <= scheme.size() || authorization[scheme.size()] != ' ' ||
        ::strncasecmp(authorization.data(), scheme.data(), scheme.size()) != 0)
        return {};
    const size_t start = authorization.find_first_not_of(' ', scheme.size());
    return start == std::string::npos ? QByteArray() : QByteArray::fromStdString(authorization.substr(start));
}

thread_local bool refusingConnection = false;

// One thread per open connection, up to a limit: a connection waiting for a slow client holds
// only its own thread, never a worker. Beyond the limit a connection is answered 503 at once.
class ConnectionThreads final : public httplib::TaskQueue
{
public:
    explicit ConnectionThreads(int limit) : mLimit(limit) {}

    void enqueue(std::function<void()> fn) override
    {
        {
            std::lock_guard lock(mMutex);
            if (mActive < mLimit) {
                mPeak = std::max(mPeak, ++mActive);
                try {
                    std::thread([this, job = std::move(fn)]() mutable {
                        job();
                        job = nullptr;
                        bool crowdGone = false;
                        {
                            std::lock_guard doneLock(mMutex);
                            crowdGone = --mActive == 0 && std::exchange(mPeak, 0) > 16;
                            mIdle.notify_all();
                        }
                        // The last connection of a crowd gone: what their buffers took from the
                        // heaps goes back to the system, so the server returns to its idle size.
                        if (crowdGone)
                            malloc_trim(0);
                    }).detach();
                    return;
                } catch (const std::system_error &) {
                    --mActive;
                }
            }
        }
        refusingConnection = true;
        fn();
        refusingConnection = false;
    }

    void shutdown() override
    {
        std::unique_lock lock(mMutex);
        mIdle.wait(lock, [this] { return mActive == 0; });
    }

private:
    const int mLimit;
    std::mutex mMutex;
    std::condition_variable mIdle;
    int mActive = 0;
    int mPeak = 0; // most connections open at once since the count was last zero
};

// The address a call comes from. Behind a load balancer named in [Server] TrustedProxies, the last
// X-Forwarded-For address: the one the balancer appended; earlier ones come from the caller and
// prove nothing. Anyone else's X-Forwarded-For is ignored.
QString callerAddress(const QString &peer, bool peerTrusted, const std::string &forwardedFor)
{
    if (!peerTrusted || forwardedFor.empty())
        return peer;
    return normalIpAddress(QString::fromStdString(forwardedFor)).value_or(peer);
}

// The chunked reply's socket as a sink; a write the client no longer takes ends the stream.
class ChunkSink final : public PacketSink
{
public:
    explicit ChunkSink(httplib::DataSink &sink) : mSink(sink) {}
    void write(const char *data, std::size_t size) override
    {
        if (!mSink.write(data, size))
            throw SinkFailure();
    }

private:
    httplib::DataSink &mSink;
};

// Requests answered on the connection's own thread, before the worker queue: the connect check,
// the readiness check and the metrics take no database and no time (and their replies are small),
// so a server whose workers are all busy still answers them at once.
bool answeredWithoutWorker(const std::string &method, const std::string &target)
{
    const std::string_view path = std::string_view(target).substr(0, target.find('?'));
    for (const char *route : {calls::connectCheckPath, "/ready", "/metrics"})
        if (method == "GET" && path == route)
            return true;
    return false;
}

} // namespace

// How replies go out: the slowest reading allowed and the grace before it counts.
struct SendLimits
{
    int minBytesPerSecond = 0; // 0: no minimum
    int graceMs = 10'000;
    int stallMs = 30'000; // a write that makes no progress this long ends the reply anyway
};

// httplib's server with its connection handling replaced: each request is first read whole
// under the limits by the connection's own thread, then parsed and answered on a worker into a
// reply buffer that the connection's thread sends at the client's pace.
class GuardedServer final : public httplib::Server
{
public:
    GuardedServer(const HttpLimits &limits, const SendLimits &sendLimits, const AppServerSettings &settings,
                  const TlsServerContext *tls, WorkerPool &workers, ServerLog &log, ServerMetrics &metrics)
        : mLimits(limits), mSendLimits(sendLimits), mMaxConnections(settings.maxConnections),
          mMaxPerAddress(settings.maxConnectionsPerAddress), mTrustedProxies(settings.trustedProxies),
          mTls(tls ? tls->get() : nullptr), mWorkers(workers), mLog(log), mMetrics(metrics),
          mConnections(settings.maxConnections, settings.maxConnectionsPerAddress)
    {
        // A few threads beyond MaxConnections, so a newcomer can be taken in while the table
        // closes an idle connection to make room for it.
        const int threads = settings.maxConnections + 16;
        new_task_queue = [threads] { return new ConnectionThreads(threads); };
    }

    // httplib's stop() would also end every reply still being written (a content provider stops
    // sending once the listening socket is marked gone), so a call in flight at SIGTERM would do
    // its work and lose its answer. Only the listening socket is shut: accept() fails, no new
    // connection is taken, and listen_after_bind() returns once the open connections are served.
    void requestStop()
    {
        mStopping = true;
        const socket_t sock = svr_sock_.load();
        if (sock != INVALID_SOCKET)
            ::shutdown(sock, SHUT_RDWR);
    }
    // True once requestStop() ran: the end of listening was asked for, not a failure.
    bool stopping() const { return mStopping; }

private:
    bool process_and_close_socket(socket_t sock) override;
    void serve(ConnectionIo &io, RequestReader &reader, ConnectionTable::Slot &slot, bool peerTrusted);
    bool send(ConnectionIo &io, Exchange &exchange, const QString &target, const QElapsedTimer &timer);
    void refuseConnection(socket_t sock);
    void refuseCrowd(ConnectionIo &io, ConnectionTable::Refusal refusal, const QString &address);
    void refuse(ConnectionIo &io, const RequestReader &reader, const RequestReader::Outcome &outcome,
                qint64 ms);
    QString busyText(ConnectionTable::Refusal refusal, const QString &address) const;

    const HttpLimits mLimits;
    const SendLimits mSendLimits;
    const int mMaxConnections;
    const int mMaxPerAddress;
    const QStringList mTrustedProxies;
    SSL_CTX *const mTls;
    WorkerPool &mWorkers;
    ServerLog &mLog;
    ServerMetrics &mMetrics;
    ConnectionTable mConnections;
    std::atomic<bool> mStopping = false;
};

QString GuardedServer::busyText(ConnectionTable::Refusal refusal, const QString &address) const
{
    if (refusal == ConnectionTable::Refusal::Address)
        return QStringLiteral("O servidor de aplicação recusou a conexão: o endereço %1 já tem %2 conexões "
                              "ocupadas, o limite de [Server] MaxConnectionsPerAddress.\nFeche outras "
                              "conexões desse computador ou tente novamente em alguns instantes.")
            .arg(address)
            .arg(mMaxPerAddress);
    return QStringLiteral("O servidor de aplicação está ocupado: há %1 conexões abertas, o limite "
                          "de [Server] MaxConnections.\nTente novamente em alguns instantes.")
        .arg(mMaxConnections);
}

void GuardedServer::refuseConnection(socket_t sock)
{
    // Runs on the accepting thread, so it waits only briefly: long enough to take the request
    // (a peer that gets its answer while still sending would see a reset instead of it).
    RequestContext context;
    {
        ConnectionIo io(sock, nullptr, mStopping);
        context.peer = io.peer();
        if (!mTls) {
            std::string discard;
            io.readSome(discard, 64 * 1024, ConnectionIo::Clock::now() + std::chrono::milliseconds(100));
            const QByteArray reply = refusalResponse(503, busyText(ConnectionTable::Refusal::Server, {}));
            ::send(sock, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
    }
    mLog.call(context, QStringLiteral("-"), QStringLiteral("recusada 503: conexões demais"), 0);
}

void GuardedServer::refuseCrowd(ConnectionIo &io, ConnectionTable::Refusal refusal, const QString &address)
{
    RequestReader::Outcome outcome;
    outcome.kind = RequestReader::Outcome::Kind::Refused;
    outcome.status = 503;
    outcome.text = busyText(refusal, address);
    if (!io.tls() ||
        io.handshake(ConnectionIo::Clock::now() + std::chrono::seconds(2)) == ConnectionIo::Status::Ok) {
        RequestReader reader(io, mLimits);
        refuse(io, reader, outcome, 0);
        return;
    }
    RequestContext context;
    context.peer = io.peer();
    mLog.call(context, QStringLiteral("-"), QStringLiteral("recusada 503: conexões demais"), 0);
}

void GuardedServer::refuse(ConnectionIo &io, const RequestReader &reader,
                           const RequestReader::Outcome &outcome, qint64 ms)
{
    const QByteArray reply = refusalResponse(outcome.status, outcome.text);
    io.writeAll(reply.constData(), size_t(reply.size()), mLimits.writeTimeoutMs);
    io.finishWrites();
    // Takes what is still coming for a moment, so the peer reads the answer before the close.
    std::string discard;
    const auto until = ConnectionIo::Clock::now() + std::chrono::milliseconds(500);
    for (size_t taken = 0; taken < 16 * 1024 * 1024 && ConnectionIo::Clock::now() < until;) {
        discard.clear();
        if (io.readSome(discard, 64 * 1024, until) != ConnectionIo::Status::Ok)
            break;
        taken += discard.size();
    }
    RequestContext context;
    context.peer = io.peer();
    mLog.call(context, reader.pending().empty() ? QStringLiteral("-") : requestLine(reader.pending()),
              QStringLiteral("recusada %1: %2")
                  .arg(outcome.status)
                  .arg(outcome.text.section(QLatin1Char('\n'), 0, 0)),
              ms);
}

bool GuardedServer::process_and_close_socket(socket_t sock)
{
    if (refusingConnection) {
        refuseConnection(sock);
        return true;
    }
    const GaugeHold open(mMetrics, &ServerMetrics::connections);
    ConnectionIo io(sock, mTls, mStopping);
    const QString peer =
        normalIpAddress(QString::fromStdString(io.peerIp())).value_or(QString::fromStdString(io.peerIp()));
    const bool peerTrusted = mTrustedProxies.contains(peer);
    ConnectionTable::Slot slot(mConnections, io, peer, peerTrusted);
    if (slot.refusal() != ConnectionTable::Refusal::None) {
        refuseCrowd(io, slot.refusal(), peer);
        return true;
    }
    const auto handshake =
        io.handshake(ConnectionIo::Clock::now() + std::chrono::milliseconds(mLimits.requestTimeoutMs));
    if (handshake != ConnectionIo::Status::Ok) {
        if (handshake != ConnectionIo::Status::Closed) {
            RequestContext context;
            context.peer = io.peer();
            mLog.call(context, QStringLiteral("-"),
                      handshake == ConnectionIo::Status::Timeout
                          ? QStringLiteral("recusada: negociação TLS não concluída no prazo")
                          : QStringLiteral("recusada: negociação TLS falhou"),
                      0);
        }
        return false;
    }
    RequestReader reader(io, mLimits);
    serve(io, reader, slot, peerTrusted);
    return true;
}

void GuardedServer::serve(ConnectionIo &io, RequestReader &reader, ConnectionTable::Slot &slot,
                          bool peerTrusted)
{
    const QString peer = QString::fromStdString(io.peerIp());
    for (size_t served = 0;; ++served) {
        slot.waiting();
        QElapsedTimer timer;
        timer.start();
        const RequestReader::Outcome outcome = reader.next();
        if (outcome.kind == RequestReader::Outcome::Kind::Closed)
            break;
        if (outcome.kind == RequestReader::Outcome::Kind::Refused) {
            refuse(io, reader, outcome, timer.elapsed());
            break;
        }
        const QString client =
            callerAddress(normalIpAddress(peer).value_or(peer), peerTrusted, outcome.forwardedFor);
        if (const auto refusal = slot.busy(client); refusal != ConnectionTable::Refusal::None) {
            RequestReader::Outcome busy;
            busy.status = 503;
            busy.text = busyText(refusal, client);
            refuse(io, reader, busy, timer.elapsed());
            break;
        }
        const bool last = served + 1 >= mLimits.maxRequestsPerConnection || mStopping || slot.evicted();
        auto exchange = std::make_shared<Exchange>();
        exchange->request = reader.pending().substr(0, outcome.size);
        exchange->clientAddress = client;
        exchange->last = last;
        reader.consume(outcome.size);
        const auto produce = [this, exchange, peerIp = io.peerIp(), peerPort = io.peerPort()] {
            RequestStream stream(*exchange, peerIp, peerPort);
            currentExchange = exchange.get();
            try {
                exchange->ok = process_request(stream, exchange->last, exchange->connectionClosed, nullptr);
            } catch (...) {
                exchange->ok = false;
            }
            currentExchange = nullptr;
            exchange->reply.finish();
        };
        if (answeredWithoutWorker(outcome.method, outcome.target)) {
            produce();
        } else {
            exchange->waiting.emplace(mMetrics, &ServerMetrics::waitingRequests);
            mWorkers.post(client, [this, exchange, produce] {
                exchange->waiting.reset();
                const GaugeHold busy(mMetrics, &ServerMetrics::busyWorkers);
                produce();
            });
        }
        if (!send(io, *exchange, QString::fromStdString(outcome.target), timer))
            break;
        // Any refusal closes the connection: what follows a request the server found wrong is
        // not trusted to be a request of its own.
        if (!exchange->ok || exchange->connectionClosed || last || exchange->status == 400)
            break;
    }
}

// Sends the exchange's reply as the worker produces it. Time spent waiting for the worker does
// not count against the client; time its socket does not take bytes does: over any stretch of
// the grace time the client must take MinSendBytesPerSecond, else the reply is cut and its
// worker stops producing (ending its statement). False when the reply did not go out whole.
bool GuardedServer::send(ConnectionIo &io, Exchange &exchange, const QString &target,
                         const QElapsedTimer &timer)
{
    using namespace std::chrono;
    using Clock = ConnectionIo::Clock;
    const bool rated = mSendLimits.minBytesPerSecond > 0;
    const auto grace = milliseconds(mSendLimits.graceMs);
    Clock::time_point due = Clock::now() + grace; // cut when the socket still stalls then
    const auto cut = [&](const QString &reason) {
        // A worker still producing logs the cut call itself; one that had finished logged it as
        // answered, so the cut gets a line of its own.
        if (!exchange.reply.abandon(reason)) {
            RequestContext context;
            context.peer = io.peer();
            mLog.call(context, target, QStringLiteral("interrompida: %1").arg(reason), timer.elapsed());
        }
        return false;
    };
    for (;;) {
        const Clock::time_point before = Clock::now();
        const ReplyBuffer::Wait wait = exchange.reply.waitForData(before + milliseconds(200));
        due = std::min(due + (Clock::now() - before), Clock::now() + grace);
        if (wait == ReplyBuffer::Wait::Finished)
            return true;
        if (wait == ReplyBuffer::Wait::Timeout)
            continue;
        const std::string_view bytes = exchange.reply.next();
        if (bytes.empty())
            continue;
        const Clock::time_point stall = Clock::now() + milliseconds(mSendLimits.stallMs);
        const long written = io.writeSome(bytes.data(), bytes.size(), rated ? std::min(due, stall) : stall);
        if (written < 0)
            return cut(QStringLiteral("o cliente encerrou a conexão durante a resposta"));
        if (written == 0) {
            if (rated && Clock::now() >= due)
                return cut(QStringLiteral("o cliente recebia menos de %1 bytes/s ([Server] "
                                          "MinSendBytesPerSecond)")
                               .arg(mSendLimits.minBytesPerSecond));
            return cut(QStringLiteral("o cliente não recebeu nada em %1 s").arg(mSendLimits.stallMs / 1000));
        }
        exchange.reply.consume(size_t(written));
        if (rated)
            due = std::min(due + nanoseconds(qint64(written) * 1'000'000'000 / mSendLimits.minBytesPerSecond),
                           Clock::now() + grace);
    }
}

struct AppHttpServer::Impl
{
    Impl(const AppServerSettings &settings, const ModuleRegistry &registry, ThreadDatabase &database,
         ServerLog &log)
        : settings(settings), registry(registry), database(database), log(log),
          tls(settings.certificate.isEmpty()
                  ? nullptr
                  : std::make_unique<TlsServerContext>(settings.certificate, settings.key)),
          metrics(QCoreApplication::applicationVersion(), settings.threads),
          readiness(settings.database, std::chrono::seconds(2),
                    [this](const DatabaseReadiness::Status &status) { readinessChanged(status); }),
          server(limitsOf(settings), sendLimitsOf(settings), settings, tls.get(), workers, log, metrics),
          workers(settings.threads)
    {
        database.setFailureCounter([this] { metrics.databaseFailed(); });
        ReplyBuffer::setSpoolLimit(std::size_t(settings.replySpoolMegabytes) << 20);
    }

    static SendLimits sendLimitsOf(const AppServerSettings &settings)
    {
        SendLimits limits;
        limits.minBytesPerSecond = settings.minSendBytesPerSecond;
        limits.graceMs = settings.sendGraceSeconds * 1000;
        limits.stallMs = settings.requestTimeoutSeconds * 1000;
        return limits;
    }

    static HttpLimits limitsOf(const AppServerSettings &settings)
    {
        HttpLimits limits;
        limits.requestTimeoutMs = settings.requestTimeoutSeconds * 1000;
        limits.idleTimeoutMs = settings.idleTimeoutSeconds * 1000;
        limits.writeTimeoutMs = settings.requestTimeoutSeconds * 1000;
        return limits;
    }

    const AppServerSettings &settings;
    const ModuleRegistry &registry;
    ThreadDatabase &database;
    ServerLog &log;
    std::unique_ptr<TlsServerContext> tls;
    ServerMetrics metrics;
    DatabaseReadiness readiness;
    GuardedServer server;
    // After the server, so it ends first: the jobs still queued or running (of connections that
    // gave up on their replies) finish while the server they call into is still there.
    WorkerPool workers;

    void readinessChanged(const DatabaseReadiness::Status &status)
    {
        metrics.setDatabaseReachable(status.ready);
        log.write(status.ready ? QStringLiteral("banco de dados acessível: pronto para chamadas")
                               : QStringLiteral("banco de dados inacessível: %1").arg(status.reason));
    }
    // The registered spelling "Server.Method" of a call, for its counters; names the server
    // does not have share one label.
    QString metricsName(const QString &serverName, const QString &method) const
    {
        const RemoteModule *module = registry.module(serverName);
        const RemoteMethod *found = module ? module->method(method) : nullptr;
        return found ? module->serverName() + QLatin1Char('.') + found->name : ServerMetrics::unknownMethod();
    }
    void callEnded(const QString &name, CallEnd end, const QElapsedTimer &timer)
    {
        metrics.callEnded(name, end, timer.elapsed());
        if (end != CallEnd::Ok &&
            name == calls::Entrar.moduleName() + QLatin1Char('.') + calls::Entrar.name())
            metrics.signInFailed();
    }

    void handleCall(const httplib::Request &req, httplib::Response &res);
    void sendRows(httplib::Response &res, const RequestContext &context, const QString &call,
                  const QString &method, const QString &counted, CallOutcome outcome, QElapsedTimer timer);
};

// A row-stream reply: the header line, then the rows as the method's cursor gives them, in
// chunks, on this worker thread; the reply is never held whole.
void AppHttpServer::Impl::sendRows(httplib::Response &res, const RequestContext &context, const QString &call,
                                   const QString &method, const QString &counted, CallOutcome outcome,
                                   QElapsedTimer timer)
{
    std::shared_ptr<RowSource> rows = std::move(outcome.result.rows);
    const QByteArray header = wire::encodeRowsHeader(outcome.refs, rows->count());
    res.status = 200;
    res.set_chunked_content_provider(
        "application/octet-stream",
        [this, rows, header, context, call, method, counted, timer](size_t, httplib::DataSink &sink) mutable {
            ChunkSink out(sink);
            try {
                out.write(header.constData(), std::size_t(header.size()));
                RowStreamWriter writer(out);
                const QString error = registry.streamRows(method, *rows, writer, database);
                rows.reset(); // ends the query and its transaction now
                metrics.rowsStreamed(writer.rowCount());
                callEnded(counted, error.isEmpty() ? CallEnd::Ok : CallEnd::Error, timer);
                if (error.isEmpty())
                    log.call(context, call, QStringLiteral("ok %1 registros").arg(writer.rowCount()),
                             timer.elapsed());
                else
                    log.call(context, call,
                             QStringLiteral("erro após %1 registros: %2").arg(writer.rowCount()).arg(error),
                             timer.elapsed());
            } catch (const SinkFailure &) {
                rows.reset();
                callEnded(counted, CallEnd::Error, timer);
                const QString reason = currentExchange ? currentExchange->reply.abandonReason() : QString();
                log.call(context, call,
                         QStringLiteral("erro: %1")
                             .arg(reason.isEmpty()
                                      ? QStringLiteral("o cliente encerrou a conexão durante a resposta")
                                      : reason),
                         timer.elapsed());
                return false;
            }
            sink.done();
            return true;
        });
}

void AppHttpServer::Impl::handleCall(const httplib::Request &req, httplib::Response &res)
{
    QElapsedTimer timer;
    timer.start();
    RequestContext context;
    context.peer =
        req.remote_addr.find(':') != std::string::npos
            ? QStringLiteral("[%1]:%2").arg(QString::fromStdString(req.remote_addr)).arg(req.remote_port)
            : QStringLiteral("%1:%2").arg(QString::fromStdString(req.remote_addr)).arg(req.remote_port);
    // The path arrives decoded already; decoding the captured parts again would turn a literal
    // '%' sequence into something else, so use them as they are.
    const QString serverName = QString::fromStdString(req.matches[1].str());
    const QString method = QString::fromStdString(req.matches[2].str());
    const QString call = serverName + QLatin1Char('.') + method;
    const QString counted = metricsName(serverName, method);
    QString error;
    std::optional<QList<wire::Arg>> args =
        wire::decodeArgs(QByteArrayView(req.body.data(), qsizetype(req.body.size())), &error);
    if (!args) {
        callEnded(counted, CallEnd::Refused, timer);
        log.call(context, call, QStringLiteral("recusada 400: %1").arg(error), timer.elapsed());
        res.status = 400;
        res.set_header("Connection", "close");
        res.set_content(QStringLiteral("Requisição malformada: %1\n").arg(error).toStdString(),
                        "text/plain; charset=utf-8");
        return;
    }
    database.beginCall();
    const Caller caller{currentExchange ? currentExchange->clientAddress
                                        : QString::fromStdString(req.remote_addr),
                        bearerToken(req.get_header_value("Authorization"))};
    CallOutcome outcome = registry.call(serverName, method, std::move(*args), database, settings, caller);
    if (!outcome.user.isEmpty())
        context.user = outcome.user;
    if (outcome.ok && outcome.result.rows) {
        sendRows(res, context, call, method, counted, std::move(outcome), timer);
        return;
    }
    auto reply = std::make_shared<ReplyBytes>();
    if (outcome.ok) {
        reply->header = wire::encodeOkHeader(outcome.result.kind, outcome.refs);
        reply->payload = std::move(outcome.result.payload);
        callEnded(counted, CallEnd::Ok, timer);
        log.call(context, call, QStringLiteral("ok %1 bytes").arg(reply->payload.size()), timer.elapsed());
    } else {
        reply->header = wire::encodeErrorHeader(outcome.error);
        callEnded(counted, CallEnd::Error, timer);
        log.call(context, call, QStringLiteral("erro: %1").arg(outcome.error), timer.elapsed());
    }
    res.status = 200;
    sendReply(res, std::move(reply));
}

AppHttpServer::AppHttpServer(const AppServerSettings &settings, const ModuleRegistry &registry,
                             ThreadDatabase &database, ServerLog &log)
    : mImpl(std::make_unique<Impl>(settings, registry, database, log))
{
    GuardedServer &server = mImpl->server;
    server.set_payload_max_length(HttpLimits().maxBodyBytes);
    // Header and payload go out in separate writes; without this each reply waits for a delayed ACK.
    server.set_tcp_nodelay(true);
    // httplib's default sets SO_REUSEPORT, which would let a second server share the port and
    // take half the calls; SO_REUSEADDR alone still allows a restart right after a stop.
    server.set_socket_options([](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    // The routes; those that answeredWithoutWorker() names run on the connection's own thread.
    server.Get(calls::connectCheckPath, [](const httplib::Request &, httplib::Response &res) {
        res.set_content("pong", "text/plain");
    });
    Impl *impl = mImpl.get();
    // Ready for calls: the database answered the last check. The reason goes only to the log.
    server.Get("/ready", [impl](const httplib::Request &, httplib::Response &res) {
        const DatabaseReadiness::Status status = impl->readiness.status();
        res.status = status.ready ? 200 : 503;
        res.set_content(status.ready ? "pronto\n" : "O servidor de aplicação não alcança o banco de dados.\n",
                        "text/plain; charset=utf-8");
    });
    // Counters only, no session; from the addresses of [Server] MetricsFrom (default: loopback).
    server.Get("/metrics", [impl](const httplib::Request &req, httplib::Response &res) {
        if (!impl->settings.metricsAllowedFrom(QString::fromStdString(req.remote_addr))) {
            res.status = 403;
            res.set_content("As métricas só são servidas aos endereços de [Server] MetricsFrom.\n",
                            "text/plain; charset=utf-8");
            return;
        }
        const QByteArray text = impl->metrics.render();
        res.set_content(text.constData(), std::size_t(text.size()), ServerMetrics::contentType());
    });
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
    return listened || mImpl->server.stopping();
}

void AppHttpServer::stop()
{
    mImpl->server.requestStop();
}

} // namespace xpl
