// The client against small HTTP servers on loopback that answer the way a broken or slow
// application server would; round trips with the real server are in tests/appserver.
#include "platform/core/hosterror.h"
#include "platform/dataset/datapacketwriter.h"
#include "platform/net/netconnection.h"
#include "support/loopbackserver.h"

#include <arpa/inet.h>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <httplib.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace xpl;
using namespace xpl::test;

namespace {

// Becomes part of the request path: a call to "Metodo" goes to
// /call/Xpl04810.rdmExportaListaPr/Metodo.
const QString serverName = QStringLiteral("Xpl04810.rdmExportaListaPr");

// A loopback port with nothing listening on it: bound by a plain socket that is closed again
// (an httplib server that never ran keeps its socket listening).
int closedPort()
{
    // The address is zero-initialised, so its port is 0 and bind() takes any free one.
    // getsockname() reads the number back before the socket is closed, and -1 is returned if
    // either step fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Sends a body in the layout the client expects: one line of JSON ending in a newline, then the
// raw payload. The JSON holds "ok", the "kind" of the payload and "refs", with one entry for each
// argument of the call.
void replyWith(httplib::Response &res, const std::string &body)
{
    res.set_content(body, "application/octet-stream");
}

// The same refused connection is seen in three ways: as an exception from connect(), as an error
// reply from call(), and as an exception from call() once ThrowException is set.
TEST(NetConnection, ConnectToAClosedPortNamesAddressAndCause)
{
    const int port = closedPort();
    TNetConnection connection(serverName);
    connection.setPort(port);
    // Only the port was set, so the message must show the default host, 127.0.0.1.
    const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
    try {
        connection.connect();
        FAIL() << "connect succeeded";
    } catch (const HostError &error) {
        EXPECT_TRUE(error.text().contains(address)) << error.what();
        EXPECT_TRUE(
            error.text().startsWith(QStringLiteral("Nenhum servidor de aplicação respondeu em ") + address))
            << error.what();
        // The reason in Portuguese, the system's own text after it.
        EXPECT_TRUE(error.text().contains(QStringLiteral("conexão recusada (Connection refused)")))
            << error.what();
        EXPECT_TRUE(error.text().contains(QStringLiteral("Verifique"))) << error.what();
    }
    EXPECT_FALSE(connection.connected());

    // call() connects first and reports the same failure as an error reply; nothing answered.
    const ServerReply reply = connection.call(QStringLiteral("GetParamGeral"), {ServerArg::value({})});
    EXPECT_FALSE(reply.ok);
    // Tells a failure to reach the server from a refusal by the server; here nothing was there to
    // answer.
    EXPECT_FALSE(reply.answered);
    EXPECT_TRUE(reply.error.contains(address)) << reply.error.toStdString();

    // From here on call() throws what it returned as an error reply above.
    connection.ThrowException = true;
    EXPECT_THROW(connection.call(QStringLiteral("GetParamGeral"), {ServerArg::value({})}), HostError);
}

// The hook may change the address, so it has to run before the address is used, on explicit
// connects and on those that call() makes itself.
TEST(NetConnection, OnBeforeConnectRunsBeforeEveryConnect)
{
    LoopbackServer server([](const httplib::Request &, httplib::Response &res) {
        replyWith(res, "{\"ok\":true,\"kind\":\"text\",\"refs\":[]}\nhello");
    });
    TNetConnection connection(serverName);
    // Deliberately a dead port: connecting can only succeed if the hook has replaced it with the
    // real one first.
    connection.setPort(closedPort());
    int runs = 0;
    connection.OnBeforeConnect = [&](TNetConnection &c) {
        ++runs;
        c.setPort(server.port());
    };
    connection.connect();
    EXPECT_TRUE(connection.connected());
    EXPECT_EQ(runs, 1);
    connection.disconnect();
    // The connection was just closed, so call() has to connect again, which raises the count of
    // hook runs to 2.
    const ServerReply reply = connection.call(QStringLiteral("Hello"), {});
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    EXPECT_EQ(reply.text(), QStringLiteral("hello"));
    EXPECT_EQ(runs, 2);
    connection.call(QStringLiteral("Hello"), {});
    EXPECT_EQ(runs, 2); // still connected: no new connect
}

TEST(NetConnection, RequestCarriesServerMethodAndArguments)
{
    // Filled in by the server's handler and read only after call() has returned, when the request
    // is finished.
    std::string path, body;
    LoopbackServer server([&](const httplib::Request &req, httplib::Response &res) {
        path = req.path;
        body = req.body;
        // The four entries match the four arguments by position. The by-value ones get null, or a
        // string that is ignored as for the first, and the last, "changed", is written back into
        // byRef.
        replyWith(res, "{\"ok\":true,\"kind\":\"none\",\"refs\":[\"x\",null,null,\"changed\"]}\n");
    });
    TNetConnection connection(serverName);
    connection.setPort(server.port());
    QString byRef = QStringLiteral("before");
    const QString byValue = QStringLiteral("ação");
    const ServerReply reply = connection.call(QStringLiteral("Metodo"),
                                              {ServerArg::value(byValue), ServerArg::date(QDate(2026, 12, 1)),
                                               ServerArg::integer(42), ServerArg::ref(byRef)});
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    EXPECT_EQ(reply.kind, QStringLiteral("none"));
    EXPECT_TRUE(reply.payload.isEmpty());
    EXPECT_EQ(path, "/call/Xpl04810.rdmExportaListaPr/Metodo");
    // Every argument carries a type letter: s for text, d for a date in ISO form, i for an
    // integer. The by-reference argument is sent as ordinary text with the value it had before the
    // call.
    EXPECT_EQ(QString::fromStdString(body),
              QStringLiteral(R"({"args":[{"t":"s","v":"ação"},{"t":"d","v":"2026-12-01"},{"t":"i","v":42},)"
                             R"({"t":"s","v":"before"}]})"));
    EXPECT_EQ(byRef, QStringLiteral("changed"));
}

// The payload takes every byte value, because 7 and 256 have no common factor. At i = 38 it is 266
// % 256 = 10, a newline, so only the first newline of the body may be taken as the end of the
// header.
TEST(NetConnection, PayloadKeepsEveryByte)
{
    std::string payload;
    for (int i = 0; i < 3 * 1024 * 1024; ++i)
        payload.push_back(char(i * 7 % 256));
    LoopbackServer server([&](const httplib::Request &, httplib::Response &res) {
        replyWith(res, "{\"ok\":true,\"kind\":\"packet\",\"refs\":[]}\n" + payload);
    });
    TNetConnection connection(serverName);
    connection.setPort(server.port());
    const ServerReply reply = connection.call(QStringLiteral("Big"), {});
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    EXPECT_EQ(reply.kind, QStringLiteral("packet"));
    // The sizes are compared first, which tells a truncated payload from an altered one. The
    // content is then compared inside EXPECT_TRUE, so a mismatch does not print 3 MB twice.
    ASSERT_EQ(size_t(reply.payload.size()), payload.size());
    EXPECT_TRUE(reply.payload == QByteArray::fromStdString(payload));
}

// Replies a working server never sends: each must become an error reply naming the address,
// and must leave by-reference arguments untouched.
struct BrokenReply
{
    // Also the suffix of the generated test name, so it must be unique and made of letters, digits
    // or underscores.
    const char *name;
    int status;
    const char *body;
    const char *expected; // part of the error text
    bool answered;        // the server itself refused
};

class NetConnectionBrokenReply : public testing::TestWithParam<BrokenReply>
{
};

// Makes the call twice, once for the error reply and once for the exception, and checks after each
// that the by-reference argument still has its old value.
TEST_P(NetConnectionBrokenReply, BecomesAnErrorReply)
{
    const BrokenReply &broken = GetParam();
    LoopbackServer server([&](const httplib::Request &, httplib::Response &res) {
        res.status = broken.status;
        replyWith(res, broken.body);
    });
    TNetConnection connection(serverName);
    connection.setPort(server.port());
    // Several of the broken bodies carry "x" in their refs, so a client that applied them before
    // checking the whole reply would overwrite this value.
    QString byRef = QStringLiteral("kept");
    const ServerReply reply = connection.call(QStringLiteral("GetX"), {ServerArg::ref(byRef)});
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.error.contains(QString::fromUtf8(broken.expected))) << reply.error.toStdString();
    // Only the server's own refusals count as its answer.
    EXPECT_EQ(reply.answered, broken.answered);
    EXPECT_EQ(byRef, QStringLiteral("kept"));

    connection.ThrowException = true;
    EXPECT_THROW(connection.call(QStringLiteral("GetX"), {ServerArg::ref(byRef)}), HostError);
    EXPECT_EQ(byRef, QStringLiteral("kept"));
}

// The first four break the reply format: no newline after the header, no JSON, a kind the client
// does not know, and an empty refs list for a call with one argument. They do not count as
// answered. The last three are refusals by the server, through an HTTP status or "ok":false, and
// they do. An empty body with status 500 must still give a message, so the status itself is named.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetConnectionBrokenReply,
    testing::Values(BrokenReply{"NoHeaderLine", 200, "{\"ok\":true,\"kind\":\"none\",\"refs\":[\"x\"]}",
                                "127.0.0.1:", false},
                    BrokenReply{"NotJson", 200, "<html>\n", "127.0.0.1:", false},
                    BrokenReply{"UnknownKind", 200, "{\"ok\":true,\"kind\":\"blob\",\"refs\":[\"x\"]}\n",
                                "blob", false},
                    BrokenReply{"WrongRefCount", 200, "{\"ok\":true,\"kind\":\"none\",\"refs\":[]}\n",
                                "argumento", false},
                    BrokenReply{"HttpError", 400, "bad request", "HTTP 400", true},
                    BrokenReply{"ServerError", 500, "", "HTTP 500", true},
                    BrokenReply{"ApplicationError", 200, "{\"ok\":false,\"error\":\"Falha no banco\"}\n",
                                "Falha no banco", true}),
    [](const testing::TestParamInfo<BrokenReply> &info) { return std::string(info.param.name); });

TEST(NetConnection, SlowServerTimesOutAndNextCallReconnects)
{
    // Atomic because the handler runs on the server's threads, not on the test's.
    std::atomic<int> calls = 0;
    LoopbackServer server([&](const httplib::Request &, httplib::Response &res) {
        // Only the first call sleeps, and its 3 seconds are well beyond the 1 second limit set
        // below. Later calls are answered at once.
        if (calls++ == 0)
            std::this_thread::sleep_for(std::chrono::seconds(3));
        replyWith(res, "{\"ok\":true,\"kind\":\"text\",\"refs\":[]}\nlate");
    });
    TNetConnection connection(serverName);
    connection.setPort(server.port());
    connection.setTimeoutSeconds(1);
    const ServerReply slow = connection.call(QStringLiteral("Slow"), {});
    EXPECT_FALSE(slow.ok);
    EXPECT_TRUE(slow.error.contains(QStringLiteral("127.0.0.1:%1").arg(server.port())))
        << slow.error.toStdString();
    EXPECT_TRUE(slow.error.contains(QStringLiteral("Slow"))) << slow.error.toStdString();
    EXPECT_TRUE(slow.error.contains(QString::fromUtf8("tempo de espera da chamada de 1 s")))
        << slow.error.toStdString();
    // After a time-out the late answer could still arrive on the old connection and be taken for
    // the reply to the next call, so the connection must be dropped.
    EXPECT_FALSE(connection.connected());

    const ServerReply next = connection.call(QStringLiteral("Fast"), {});
    ASSERT_TRUE(next.ok) << next.error.toStdString();
    EXPECT_EQ(next.text(), QStringLiteral("late"));
}

// A server that takes the connection but never answers is given up after the connect check's
// own limit, not the call timeout, and the message names that limit.
TEST(NetConnection, SilentServerEndsTheConnectCheckAtItsOwnLimit)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // An ASSERT, because nothing after it makes sense without a socket.
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(fd, 4), 0); // the kernel completes the handshake; nobody ever reads
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const int port = ntohs(address.sin_port);

    TNetConnection connection(serverName);
    connection.setPort(port);
    connection.setConnectTimeoutSeconds(1);
    // Shows that the call timeout is still 600 seconds, so an end after about one second can only
    // come from the connect limit.
    EXPECT_EQ(connection.timeoutSeconds(), 600);
    try {
        connection.connect();
        ADD_FAILURE() << "connected to a server that never answers";
    } catch (const HostError &error) {
        EXPECT_TRUE(error.text().contains(QStringLiteral("127.0.0.1:%1").arg(port))) << error.what();
        EXPECT_TRUE(error.text().contains(QStringLiteral("tempo de verificação da conexão (1 s)")))
            << error.what();
    }
    EXPECT_FALSE(connection.connected());
    ::close(fd);
}

// Something does listen here and speaks HTTP, but it answers 404 to the /ping request. An open
// port alone must not pass for an application server.
TEST(NetConnection, AddressThatIsNotAnApplicationServer)
{
    httplib::Server other;
    other.Get("/ping", [](const httplib::Request &, httplib::Response &res) { res.status = 404; });
    const int port = other.bind_to_any_port("127.0.0.1");
    // listen_after_bind() blocks until the server is stopped, so it needs a thread of its own.
    std::thread thread([&] { other.listen_after_bind(); });
    // Needed before both connect() and stop(): stopping a server that is not running yet would
    // have no effect, and join() would then wait for ever.
    waitUntilRunning(other);
    TNetConnection connection(serverName);
    connection.setPort(port);
    EXPECT_THROW(connection.connect(), HostError);
    // Must come before join(), since it is what makes the thread return. The check above is an
    // EXPECT, not an ASSERT, so that this cleanup is reached even when it fails.
    other.stop();
    thread.join();
}

// Streamed replies: a server that sends a row stream in chunks, ending it the way the case asks.
enum class StreamEnd
{
    Ok,      // 'E'
    Failure, // 'X' after the first rows
    Cut,     // the connection closes after the first rows
};

// The header line of a row stream. "count" is what the receiver gets through started(), and "refs"
// has a single entry, so tests that use it pass exactly one argument.
std::string rowsHeader(int count)
{
    return "{\"ok\":true,\"kind\":\"rows\",\"refs\":[\"server\"],\"count\":" + std::to_string(count) + "}\n";
}

// The chunked reply's sink as a packet sink.
class ChunkSink final : public PacketSink
{
public:
    explicit ChunkSink(httplib::DataSink &sink) : mSink(sink) {}
    void write(const char *data, std::size_t size) override
    {
        // httplib reports a lost client by returning false. Throwing instead gets out of the row
        // writer from any depth, and unlessClientGone() turns the exception back into false.
        if (!mSink.write(data, size))
            throw HostError(QStringLiteral("client gone"));
    }

private:
    httplib::DataSink &mSink;
};

// Three rows "r0".."r2" of one text field: the first two, a pause, then the end the case asks.
// A provider whose client went away ends its reply: nothing may escape into the server.
bool unlessClientGone(const std::function<bool()> &provide)
{
    // Returning false makes httplib give up the reply and close the connection, without the final
    // chunk that would mark it as complete.
    try {
        return provide();
    } catch (const HostError &) {
        return false;
    }
}

void serveRows(httplib::Response &res, StreamEnd end)
{
    // The provider runs after the handler has returned, so end is captured by value; a reference
    // to the parameter would dangle by then.
    res.set_chunked_content_provider("application/octet-stream", [end](size_t, httplib::DataSink &sink) {
        return unlessClientGone([&] {
            const std::string header = rowsHeader(3);
            if (!sink.write(header.data(), header.size()))
                return false;
            ChunkSink out(sink);
            RowStreamWriter writer(out);
            FieldDef text;
            text.name = QStringLiteral("S");
            writer.begin({text});
            for (int i = 0; i < 2; ++i) {
                writer.beginRow();
                writer.setString(0, std::string_view("r" + std::to_string(i)));
                writer.endRow();
            }
            // Pushes the first two rows out before the pause. Without it they could stay in the
            // writer's buffer, and the failing cases would not deliver "r0" and "r1".
            writer.flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the client waits meanwhile
            // Leaves without an end mark from the writer and without done(), so the client sees a
            // body that was broken off.
            if (end == StreamEnd::Cut)
                return false;
            if (end == StreamEnd::Failure) {
                // The failure travels inside the stream, because the header with "ok":true has
                // long been sent and cannot be taken back.
                writer.fail(QStringLiteral("Falha no banco de dados ao executar GetRows: disco cheio"));
            } else {
                writer.beginRow();
                writer.setString(0, std::string_view("r2"));
                writer.endRow();
                writer.end();
            }
            // Completes the chunked body in the normal way. It is also used after fail(): on the
            // HTTP level that reply is whole, and only its content reports the error.
            sink.done();
            return true;
        });
    });
}

// Keeps what arrives; throws at a row when told to.
class Rows final : public RowReceiver
{
public:
    void started(qint64 count) override { announced = count; }
    void fields(const QList<FieldDef> &fields) override { fieldCount = int(fields.size()); }
    void row(const RowValues &values) override
    {
        // Compared before the row is stored, so throwAt is the number of rows kept: with 1, "r0"
        // is stored and the exception comes at "r1". The default of -1 never matches.
        if (int(rows.size()) == throwAt)
            throw HostError(QStringLiteral("tabela cheia"));
        // Copies the text into a string of its own, so the list does not depend on the values
        // object after the call.
        rows.emplace_back(values.value(0));
    }
    void waiting() override { ++waits; }
    // Stays -1 if started() is never called, which cannot be mistaken for an announced count of 0.
    qint64 announced = -1;
    int fieldCount = 0;
    std::vector<std::string> rows;
    int waits = 0;
    int throwAt = -1;
};

// Takes the same stream twice: row by row through a receiver, then through call(), which gathers
// it into a single data packet.
TEST(NetConnectionRows, RowsArriveInOrderAndRefsComeBackAtTheEnd)
{
    LoopbackServer server(
        [](const httplib::Request &, httplib::Response &res) { serveRows(res, StreamEnd::Ok); });
    TNetConnection connection(serverName);
    connection.setPort(server.port());
    QString byRef = QStringLiteral("client");
    Rows rows;
    const ServerReply reply = connection.callRows(QStringLiteral("GetRows"), {ServerArg::ref(byRef)}, rows);
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    EXPECT_EQ(rows.announced, 3);
    EXPECT_EQ(rows.fieldCount, 1);
    EXPECT_EQ(rows.rows, (std::vector<std::string>{"r0", "r1", "r2"}));
    // The server pauses for 300 ms after two rows, so the receiver must have been called back at
    // least once in that time.
    EXPECT_GT(rows.waits, 0); // the pause was waited out through waiting()
    EXPECT_EQ(byRef, QStringLiteral("server"));

    // Taken whole, the same reply is the data packet it stands for.
    const ServerReply whole = connection.call(QStringLiteral("GetRows"), {ServerArg::ref(byRef)});
    ASSERT_TRUE(whole.ok) << whole.error.toStdString();
    EXPECT_EQ(whole.kind, QStringLiteral("packet"));
    EXPECT_TRUE(whole.payload.contains("<r S=\"r2\"/>")) << whole.payload.toStdString();
}

// Whether the server reports a failure or the connection simply ends, the two rows already sent
// are delivered, the call fails and byRef stays untouched.
TEST(NetConnectionRows, AFailureInMidStreamGivesTheServersReasonAfterTheRowsBefore)
{
    for (const StreamEnd end : {StreamEnd::Failure, StreamEnd::Cut}) {
        LoopbackServer server(
            [end](const httplib::Request &, httplib::Response &res) { serveRows(res, end); });
        TNetConnection connection(serverName);
        connection.setPort(server.port());
        QString byRef = QStringLiteral("client");
        Rows rows;
        const ServerReply reply =
            connection.callRows(QStringLiteral("GetRows"), {ServerArg::ref(byRef)}, rows);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(rows.rows, (std::vector<std::string>{"r0", "r1"}));
        // The header had already brought "server" for this argument, which shows that refs are
        // applied only once the stream has ended well.
        EXPECT_EQ(byRef, QStringLiteral("client"));
        if (end == StreamEnd::Failure) {
            // With a reported failure the error is the server's text and nothing else. A cut
            // connection has no such text, so the client supplies its own and names the method.
            EXPECT_EQ(reply.error,
                      QStringLiteral("Falha no banco de dados ao executar GetRows: disco cheio"));
        } else {
            EXPECT_TRUE(reply.error.contains(QStringLiteral("Falha na comunicação")))
                << reply.error.toStdString();
            EXPECT_TRUE(reply.error.contains(QStringLiteral("GetRows"))) << reply.error.toStdString();
        }
        connection.ThrowException = true;
        EXPECT_THROW(connection.callRows(QStringLiteral("GetRows"), {ServerArg::ref(byRef)}, rows),
                     HostError);
    }
}

// An exception from the receiver reaches the caller as it is, although ThrowException is not set:
// that switch concerns failures of the call, not of the caller's own code.
TEST(NetConnectionRows, AReceiverFailureStopsTheTransferAndDropsTheConnection)
{
    LoopbackServer server(
        [](const httplib::Request &, httplib::Response &res) { serveRows(res, StreamEnd::Ok); });
    TNetConnection connection(serverName);
    connection.setPort(server.port());
    QString byRef = QStringLiteral("client");
    Rows rows;
    rows.throwAt = 1;
    EXPECT_THROW(connection.callRows(QStringLiteral("GetRows"), {ServerArg::ref(byRef)}, rows), HostError);
    EXPECT_EQ(rows.rows.size(), 1u);
    // Part of the reply is still unread, so the connection cannot serve another request and is
    // dropped.
    EXPECT_FALSE(connection.connected());
    EXPECT_EQ(byRef, QStringLiteral("client"));

    Rows again; // the next call connects afresh
    EXPECT_TRUE(connection.callRows(QStringLiteral("GetRows"), {ServerArg::ref(byRef)}, again).ok);
    EXPECT_EQ(again.rows.size(), 3u);
}

TEST(NetConnectionRows, AnErrorReplyAndAReplyOfAnotherKindAreRefused)
{
    // One handler plays both parts: a method name containing "Bad" gets an error reply, and any
    // other gets a valid reply of kind "packet", which is not a row stream.
    LoopbackServer server([](const httplib::Request &req, httplib::Response &res) {
        replyWith(res, req.path.find("Bad") != std::string::npos
                           ? "{\"ok\":false,\"error\":\"Método GetBad espera 1 argumento(s), recebeu 0.\"}\n"
                           : "{\"ok\":true,\"kind\":\"packet\",\"refs\":[]}\n<datapacket/>");
    });
    TNetConnection connection(serverName);
    connection.setPort(server.port());
    Rows rows;
    const ServerReply bad = connection.callRows(QStringLiteral("GetBad"), {}, rows);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.error, QStringLiteral("Método GetBad espera 1 argumento(s), recebeu 0."));
    const ServerReply other = connection.callRows(QStringLiteral("GetPacket"), {}, rows);
    EXPECT_FALSE(other.ok);
    // call() would accept this packet, but callRows() has no rows to hand over and must say that a
    // stream of records was expected.
    EXPECT_TRUE(other.error.contains(QStringLiteral("fluxo de registros"))) << other.error.toStdString();
    EXPECT_TRUE(rows.rows.empty());
}

// A server that sends the header and the first rows of a stream and then falls silent until the
// test opens the gate (at most 10 s), like a hung or very slow server.
class Gate
{
public:
    void open()
    {
        const std::lock_guard lock(mMutex);
        // Set under the mutex, so a thread in waitOpen() cannot miss the change between testing
        // the flag and going to sleep.
        mOpen = true;
        mChanged.notify_all();
    }
    void waitOpen()
    {
        std::unique_lock lock(mMutex);
        // The condition covers a gate opened before the wait began as well as spurious wake-ups.
        // The result is ignored: after 10 seconds the handler goes on anyway, so a failed test
        // cannot hang the server.
        mChanged.wait_for(lock, std::chrono::seconds(10), [this] { return mOpen; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mOpen = false;
};

// Works like serveRows() up to the flush, then blocks on the gate and ends without an end mark.
// The gate is held by reference, so callers declare it before the server; it is then destroyed
// after it.
void serveRowsThenFallSilent(httplib::Response &res, Gate &gate)
{
    res.set_chunked_content_provider("application/octet-stream", [&gate](size_t, httplib::DataSink &sink) {
        return unlessClientGone([&] {
            const std::string header = rowsHeader(3);
            if (!sink.write(header.data(), header.size()))
                return false;
            ChunkSink out(sink);
            RowStreamWriter writer(out);
            FieldDef text;
            text.name = QStringLiteral("S");
            writer.begin({text});
            for (int i = 0; i < 2; ++i) {
                writer.beginRow();
                writer.setString(0, std::string_view("r" + std::to_string(i)));
                writer.endRow();
            }
            // The client must have both rows before the silence starts, or the tests would measure
            // a wait for the first row instead.
            writer.flush();
            gate.waitOpen();
            return false;
        });
    });
}

// Gives up when told: at a row, or while waiting for more.
class Abandoning final : public RowReceiver
{
public:
    void started(qint64) override {}
    void fields(const QList<FieldDef> &) override {}
    void row(const RowValues &) override
    {
        // The counter is raised before the comparison, so this counts from 1: throwAtRow = 1 fails
        // at the very first row, unlike Rows::throwAt, which counts from 0. The default of -1
        // never matches.
        if (++rows == throwAtRow)
            throw HostError(QStringLiteral("tabela cheia"));
    }
    void waiting() override
    {
        if (++waits == throwAtWait)
            throw HostError(QStringLiteral("exportação interrompida"));
    }
    int throwAtRow = -1;
    int throwAtWait = -1;
    int rows = 0;
    int waits = 0;
};

// Abandoning a stream while the server sends nothing returns at once: the reading thread does not
// wait for the server's next bytes. Meanwhile the caller keeps being called back to paint.
TEST(NetConnectionRows, AbandoningAStreamWhileTheServerIsSilentReturnsAtOnce)
{
    struct Case
    {
        const char *name;
        int throwAtRow;
        int throwAtWait;
    };
    // One failure comes from inside row(), while data is being handed over; the other comes from
    // the third waiting(), when nothing is arriving at all.
    const Case cases[] = {{"the receiver fails at the first row", 1, -1},
                          {"the receiver gives up while waiting", -1, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Gate gate;
        LoopbackServer server([&gate](const httplib::Request &, httplib::Response &res) {
            serveRowsThenFallSilent(res, gate);
        });
        TNetConnection connection(serverName);
        connection.setPort(server.port());
        Abandoning receiver;
        receiver.throwAtRow = c.throwAtRow;
        receiver.throwAtWait = c.throwAtWait;
        // A steady clock, so a change of the system time cannot distort the measurement.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_THROW(connection.callRows(QStringLiteral("GetRows"), {ServerArg::value({})}, receiver),
                     HostError);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // The waits before the failure came every 50 ms; the stop itself takes a few.
        const auto bound = std::chrono::milliseconds(50 * std::max(0, c.throwAtWait) + 1000);
        // The bound is 50 * 3 + 1000 = 1150 ms when giving up at the third wait and 1000 ms when
        // failing at the first row. Both are far below the 10 seconds the gate may hold the
        // server, so a client that waited for the server's next bytes would fail here.
        EXPECT_LT(elapsed, bound) << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()
                                  << " ms";
        EXPECT_FALSE(connection.connected());
        // Opened only after the measurement, so the server is really silent until then. It lets
        // the handler finish at once, and the server's shutdown need not wait out the gate.
        gate.open();
    }
}

// A stream that stops in the middle fails after the stall time, long before the call's limit, with
// the rows before it delivered and a message naming the time and its setting.
TEST(NetConnectionRows, AStreamThatStopsFailsAfterTheStallTime)
{
    Gate gate;
    LoopbackServer server(
        [&gate](const httplib::Request &, httplib::Response &res) { serveRowsThenFallSilent(res, gate); });
    TNetConnection connection(serverName);
    connection.setPort(server.port());
    // The limit on silence between two arrivals, separate from the limit on the whole call, which
    // the next check shows to be still 600 seconds.
    connection.setStallTimeoutSeconds(1);
    EXPECT_EQ(connection.timeoutSeconds(), 600);
    Rows rows;
    const auto start = std::chrono::steady_clock::now();
    const ServerReply reply = connection.callRows(QStringLiteral("GetRows"), {ServerArg::value({})}, rows);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Releases the handler as soon as the time has been taken; the checks below no longer need the
    // server.
    gate.open();
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(rows.rows, (std::vector<std::string>{"r0", "r1"}));
    // The lower bound shows that the client did wait the full stall time. The upper one, 5
    // seconds, lies below the gate's 10, so the end cannot have come from the server closing the
    // stream.
    EXPECT_GE(elapsed, std::chrono::seconds(1));
    EXPECT_LT(elapsed, std::chrono::seconds(5));
    EXPECT_TRUE(reply.error.startsWith(
        QStringLiteral("Falha na comunicação com o servidor de aplicação em 127.0.0.1:%1 ao chamar ")
            .arg(server.port())))
        << reply.error.toStdString();
    EXPECT_TRUE(reply.error.contains(QStringLiteral("nada chegou em 1 s"))) << reply.error.toStdString();
    EXPECT_TRUE(reply.error.contains(QStringLiteral("[AppServer] StallTimeoutSeconds")))
        << reply.error.toStdString();
    // As after a time-out, a stream that was given up leaves the connection unusable, so it is
    // closed.
    EXPECT_FALSE(connection.connected());
}

} // namespace
