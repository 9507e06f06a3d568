// The streamed call: a helper thread reads the reply while the calling thread takes its rows.
#include "platform/core/hosterror.h"
#include "platform/net/netrequest.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace xpl {

using namespace netcall;

namespace {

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
    // Taking side: whether the reading side is done, waiting at most wait for it.
    bool waitClosed(std::chrono::milliseconds wait)
    {
        std::unique_lock lock(mMutex);
        return mData.wait_for(lock, wait, [this] { return mClosed; });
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
    void total(qint64 rows) override
    {
        inReceiver = true;
        mReceiver.total(rows);
        inReceiver = false;
    }
    bool inReceiver = false;

private:
    RowReceiver &mReceiver;
};

constexpr qsizetype kMaxHeaderLine = 16 * 1024 * 1024;

} // namespace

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
    // Stops the reader. It may be blocked on the socket waiting for bytes the server may never
    // send, so after a short grace (an ending reply keeps its connection) the socket is shut down
    // under it, again until it has noticed: a shutdown before its request reached the socket
    // does not reach it.
    const auto stopReader = [&] {
        queue.stop();
        if (!queue.waitClosed(std::chrono::milliseconds(20))) {
            do
                client.stop();
            while (!queue.waitClosed(std::chrono::milliseconds(10)));
        }
        reader.join();
    };
    using Clock = std::chrono::steady_clock;
    const auto stallLimit = std::chrono::seconds(mStallTimeoutSeconds);
    Clock::time_point lastData = Clock::now();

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
                if (Clock::now() - lastData >= stallLimit) {
                    problem =
                        QStringLiteral("o servidor parou de enviar dados: nada chegou em %1 s (tempo de "
                                       "espera sem dados, [AppServer] StallTimeoutSeconds)")
                            .arg(mStallTimeoutSeconds);
                    break;
                }
                tracked.inReceiver = true;
                receiver.waiting();
                tracked.inReceiver = false;
                continue;
            }
            lastData = Clock::now();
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
