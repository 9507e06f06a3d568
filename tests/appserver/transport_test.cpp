// The server's HTTP layer against a real xplappserver process: requests too large, too deep or
// too slow are refused with a status and a Portuguese text while good calls go on; HTTPS with a
// good, a wrong and a missing authority; one escaped log line per call.
#include "platform/core/hosterror.h"
#include "platform/net/netconnection.h"
#include "support/appserverprocess.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace xpl;
using xpl::test::AppServerProcess;

namespace {

const QString serverName = QStringLiteral("Xpl04810.rdmExportaListaPr");
const std::string callPath = "/call/Xpl04810.rdmExportaListaPr/GetParamGeral";
const std::string goodBody = R"({"args":[{"t":"s","v":""}]})";

// A raw TCP connection to the server on loopback, closed when destroyed.
class RawSocket
{
public:
    // from: the loopback address to connect from (any of 127.0.0.0/8), default the kernel's choice.
    explicit RawSocket(int port, const char *from = nullptr)
    {
        mFd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (from) {
            sockaddr_in source{};
            source.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &source.sin_addr);
            ::bind(mFd, reinterpret_cast<sockaddr *>(&source), sizeof(source));
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(mFd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
            ::close(mFd);
            mFd = -1;
        }
    }
    ~RawSocket()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    RawSocket(const RawSocket &) = delete;
    RawSocket &operator=(const RawSocket &) = delete;

    bool open() const { return mFd >= 0; }
    // True while the server keeps the connection open (nothing has come, no end seen).
    bool stillOpen() const
    {
        pollfd entry{mFd, POLLIN, 0};
        if (::poll(&entry, 1, 0) <= 0)
            return true;
        char byte;
        return ::recv(mFd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    }
    // Sends all of data; false once the server has closed the connection.
    bool send(const std::string &data)
    {
        size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t count = ::send(mFd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (count <= 0)
                return false;
            sent += size_t(count);
        }
        return true;
    }
    // What the server sends until it closes the connection (at most timeoutMs).
    std::string receiveAll(int timeoutMs = 10'000)
    {
        std::string out;
        char buffer[16384];
        for (int waited = 0; waited < timeoutMs; waited += 100) {
            pollfd entry{mFd, POLLIN, 0};
            if (::poll(&entry, 1, 100) <= 0)
                continue;
            const ssize_t count = ::recv(mFd, buffer, sizeof(buffer), 0);
            if (count <= 0)
                break;
            out.append(buffer, size_t(count));
        }
        return out;
    }

private:
    int mFd = -1;
};

std::string post(const std::string &path, const std::string &headers, const std::string &body)
{
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string chunked(const std::string &body, size_t chunkSize)
{
    std::string out;
    char size[32];
    for (size_t at = 0; at < body.size(); at += chunkSize) {
        const std::string part = body.substr(at, chunkSize);
        std::snprintf(size, sizeof(size), "%zx\r\n", part.size());
        out += size + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

std::string postChunked(const std::string &body, size_t chunkSize, const std::string &headers = {})
{
    return "POST " + callPath +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
           "Transfer-Encoding: chunked\r\n" +
           headers + "\r\n" + chunked(body, chunkSize);
}

std::string argsBody(int count)
{
    std::string body = R"({"args":[)";
    for (int i = 0; i < count; ++i)
        body += std::string(i ? "," : "") + R"({"t":"s","v":"x"})";
    return body + "]}";
}

int statusOf(const std::string &response)
{
    if (response.rfind("HTTP/1.1 ", 0) != 0)
        return 0;
    return std::atoi(response.c_str() + 9);
}

// Sends one raw request and returns the server's whole answer.
std::string exchange(int port, const std::string &request)
{
    RawSocket socket(port);
    EXPECT_TRUE(socket.open());
    socket.send(request);
    return socket.receiveAll();
}

// A client of server signed in as its test user.
std::unique_ptr<TNetConnection> connection(AppServerProcess &server, int timeoutSeconds = 20)
{
    auto c = std::make_unique<TNetConnection>(serverName);
    server.attach(*c);
    c->setTimeoutSeconds(timeoutSeconds);
    return c;
}

// The header that carries the test user's session on a raw request.
std::string bearer(AppServerProcess &server)
{
    return "Authorization: Bearer " + server.session().toStdString() + "\r\n";
}

class TransportTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ::umask(022); // as a server started by hand usually has it
        sFolder = std::make_unique<QTemporaryDir>();
        sDatabase = sFolder->filePath(QStringLiteral("company.db"));
        AppServerProcess::createDemoDatabase(sDatabase);
    }
    static void TearDownTestSuite() { sFolder.reset(); }

    // A server over the demo database with the given [Server] lines and its log in the folder.
    // clientCaFile: the test user signs in over HTTPS verified by it.
    std::unique_ptr<AppServerProcess> startServer(const QString &serverSettings, int threads = 2,
                                                  const QString &clientCaFile = {})
    {
        AppServerProcess::Options options;
        options.clientCaFile = clientCaFile;
        options.databasePath = sDatabase;
        options.threads = threads;
        options.serverSettings = serverSettings;
        options.extraSettings = QStringLiteral("[Log]\nFile=server.log\n"); // beside the settings file
        auto server = std::make_unique<AppServerProcess>(options);
        server->start();
        return server;
    }

    static void expectGoodCall(AppServerProcess &server)
    {
        const ServerReply reply =
            connection(server)->call(QStringLiteral("GetParamGeral"), {ServerArg::value({})});
        EXPECT_TRUE(reply.ok) << reply.error.toStdString();
    }

    static inline std::unique_ptr<QTemporaryDir> sFolder;
    static inline QString sDatabase;
};

struct Refusal
{
    const char *name;
    std::string (*request)();
    int status;
    const char *text; // part of the answer's body (UTF-8)
};

class RefusedRequests : public TransportTest, public testing::WithParamInterface<Refusal>
{
protected:
    static void SetUpTestSuite()
    {
        TransportTest::SetUpTestSuite();
        AppServerProcess::Options options;
        options.databasePath = sDatabase;
        options.threads = 2;
        sServer = std::make_unique<AppServerProcess>(options);
        sServer->start();
    }
    static void TearDownTestSuite()
    {
        sServer.reset();
        TransportTest::TearDownTestSuite();
    }
    static inline std::unique_ptr<AppServerProcess> sServer;
};

TEST_P(RefusedRequests, AnswerSaysWhyAndTheServerGoesOn)
{
    const Refusal &refusal = GetParam();
    const std::string answer = exchange(sServer->port(), refusal.request());
    EXPECT_EQ(statusOf(answer), refusal.status) << answer.substr(0, 300);
    EXPECT_NE(answer.find(refusal.text), std::string::npos) << answer.substr(0, 300);
    expectGoodCall(*sServer);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedRequests,
    testing::Values(
        Refusal{"ContentLengthOverLimit",
                [] { return post(callPath, "", std::string(2 * 1024 * 1024, ' ')); }, 413,
                "excede o limite de 1 MiB"},
        Refusal{"ChunkedOverLimit", [] { return postChunked(std::string(2 * 1024 * 1024, ' '), 64 * 1024); },
                413, "excede o limite de 1 MiB"},
        Refusal{"TinyChunksOverLimit", [] { return postChunked(std::string(1024 * 1024, ' '), 1); }, 413,
                "excede o limite"},
        Refusal{"TooManyHeaders",
                [] {
                    std::string headers;
                    for (int i = 0; i < 200; ++i)
                        headers += "X-Field-" + std::to_string(i) + ": x\r\n";
                    return post(callPath, headers, goodBody);
                },
                431, "cabeçalho da requisição excede"},
        Refusal{"HeaderTooLong",
                [] { return post(callPath, "X-Long: " + std::string(70 * 1024, 'a') + "\r\n", goodBody); },
                431, "cabeçalho da requisição excede"},
        Refusal{"HeadWithoutEnd",
                [] { return "POST " + callPath + " HTTP/1.1\r\n" + std::string(80 * 1024, 'a'); }, 431,
                "cabeçalho da requisição excede"},
        Refusal{"UnknownTransferEncoding",
                [] {
                    return "POST " + callPath +
                           " HTTP/1.1\r\nConnection: close\r\nTransfer-Encoding: gzip\r\n\r\nxxxx";
                },
                501, "Transfer-Encoding"},
        Refusal{"BrokenChunk",
                [] {
                    return "POST " + callPath +
                           " HTTP/1.1\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n";
                },
                400, "chunked malformado"},
        Refusal{"ConflictingLengths", [] { return post(callPath, "Content-Length: 3\r\n", goodBody); }, 400,
                "Content-Length"},
        Refusal{"NestedJson",
                [] { return post(callPath, "", R"({"args":[{"t":"s","v":)" + std::string(1'000'000, '[')); },
                400, "JSON aninhado"},
        Refusal{"NestedObjects",
                [] {
                    std::string body;
                    for (int i = 0; i < 100'000; ++i)
                        body += R"({"a":)";
                    return post(callPath, "", body);
                },
                400, "JSON aninhado"},
        Refusal{"TooManyArguments", [] { return post(callPath, "", argsBody(65)); }, 400,
                "mais de 64 argumentos"},
        // The texts are UTF-8 as written, not read as Latin-1 on the way.
        Refusal{"ArgumentNotAnObject", [] { return post(callPath, "", R"({"args":[1]})"); }, 400,
                "argumento 1: não é um objeto"},
        Refusal{"NotJson", [] { return post(callPath, "", "{\"args\":[{\"t\":\"s\",\"v\":\"x\"}"); }, 400,
                "não é um objeto JSON"}),
    [](const testing::TestParamInfo<Refusal> &info) { return std::string(info.param.name); });

TEST_F(TransportTest, ChunkedAndPipelinedCallsAreAnswered)
{
    const auto server = startServer({});
    const std::string answer = exchange(server->port(), postChunked(goodBody, 5, bearer(*server)));
    EXPECT_EQ(statusOf(answer), 200) << answer;
    EXPECT_NE(answer.find(R"({"ok":true)"), std::string::npos) << answer;

    // Two calls in one write on a kept-alive connection, then a third that closes it.
    const std::string keep = "POST " + callPath + " HTTP/1.1\r\n" + bearer(*server) +
                             "Content-Length: " + std::to_string(goodBody.size()) + "\r\n\r\n" + goodBody;
    const std::string all = exchange(server->port(), keep + keep + post(callPath, bearer(*server), goodBody));
    size_t answers = 0;
    for (size_t at = all.find("HTTP/1.1 200"); at != std::string::npos; at = all.find("HTTP/1.1 200", at + 1))
        ++answers;
    EXPECT_EQ(answers, 3u) << all;
}

TEST_F(TransportTest, SlowClientsDoNotHoldTheWorkers)
{
    // Twice as many trickling clients as workers, each sending its head one byte at a time.
    const auto server = startServer(QStringLiteral("RequestTimeoutSeconds=2"), 2);
    std::atomic<int> timedOut = 0;
    std::vector<std::thread> slow;
    for (int i = 0; i < 4; ++i) {
        slow.emplace_back([port = server->port(), &timedOut] {
            RawSocket socket(port);
            const std::string head = "POST " + callPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
            for (int step = 0; step < 80 && socket.send(std::string(1, head[size_t(step) % head.size()]));
                 ++step)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (statusOf(socket.receiveAll(2000)) == 408)
                ++timedOut;
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A client that gives up well before the slow ones would stop on their own.
    for (int i = 0; i < 3; ++i) {
        const ServerReply reply =
            connection(*server, 4)->call(QStringLiteral("GetParamGeral"), {ServerArg::value({})});
        EXPECT_TRUE(reply.ok) << reply.error.toStdString();
    }
    for (std::thread &thread : slow)
        thread.join();
    EXPECT_EQ(timedOut.load(), 4);
}

// Clients that ask for a large reply and read none of it hold no worker: the connect check and
// other calls are answered meanwhile, and the slow ones are cut once they fall below
// MinSendBytesPerSecond for longer than the grace time.
TEST_F(TransportTest, SlowReadersHoldNoWorker)
{
    QTemporaryDir folder;
    const QString database = folder.filePath(QStringLiteral("rows.db"));
    AppServerProcess::createDemoDatabase(database);
    QProcess generate;
    generate.start(
        QStringLiteral(XPL_BINARY_DIR "/bin/xplbench_genrows"),
        {QStringLiteral("--sqlite"), database, QStringLiteral("--rows"), QStringLiteral("100000")});
    ASSERT_TRUE(generate.waitForFinished(120'000));
    ASSERT_EQ(generate.exitCode(), 0) << generate.readAll().toStdString();
    AppServerProcess::Options options;
    options.databasePath = database;
    options.threads = 2;
    options.serverSettings = QStringLiteral("MinSendBytesPerSecond=100000\nSendGraceSeconds=1");
    options.extraSettings = QStringLiteral("[Log]\nFile=server.log\n");
    AppServerProcess server(options);
    server.start();
    const std::string body =
        R"({"args":[{"t":"s","v":"T"},{"t":"s","v":"0001"},{"t":"d","v":"2030-01-01"},{"t":"d","v":"2030-12-31"},)"
        R"({"t":"s","v":"2"},{"t":"s","v":"T"},{"t":"s","v":""}]})";
    const std::string request = post("/call/Xpl04810.rdmExportaListaPr/GetListaPreco", bearer(server), body);
    // Twice as many slow readers as workers, each with a small window, reading nothing.
    std::vector<std::unique_ptr<RawSocket>> slow;
    for (int i = 0; i < 4; ++i) {
        slow.push_back(std::make_unique<RawSocket>(server.port()));
        slow.back()->send(request);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_NE(
        exchange(server.port(), "GET /ping HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").find("pong"),
        std::string::npos);
    for (int i = 0; i < 3; ++i)
        expectGoodCall(server);
    // Each slow reader is cut: its connection ends before the whole reply came.
    for (auto &socket : slow) {
        const std::string got = socket->receiveAll(20'000);
        EXPECT_EQ(statusOf(got), 200);
        EXPECT_LT(got.size(), size_t(4 * 1024 * 1024)) << "the reply went out whole";
    }
    server.stop();
    QFile log(server.folder() + QStringLiteral("/server.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_EQ(text.count(QStringLiteral("MinSendBytesPerSecond")), 4) << text.toStdString();
}

TEST_F(TransportTest, OneAddressHoldsOnlyItsShareWhileAnotherIsServed)
{
    const auto server = startServer(QStringLiteral("MaxConnections=12\nMaxConnectionsPerAddress=4"));
    const std::string call = post(callPath, bearer(*server), goodBody);
    // Twenty unfinished requests from one address: it keeps at most its four, the oldest waiting
    // ones being closed as new ones come.
    std::vector<std::unique_ptr<RawSocket>> crowd;
    for (int i = 0; i < 20; ++i) {
        crowd.push_back(std::make_unique<RawSocket>(server->port(), "127.0.0.1"));
        crowd.back()->send("POST " + callPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
    }
    // Another address is served beside them, again and again.
    for (int i = 0; i < 3; ++i) {
        RawSocket other(server->port(), "127.0.0.2");
        other.send(call);
        const std::string answer = other.receiveAll();
        EXPECT_EQ(statusOf(answer), 200) << answer;
        EXPECT_NE(answer.find(R"({"ok":true)"), std::string::npos) << answer;
    }
    // The server closes the evicted ones in its own time: one more look each round, bounded.
    int open = 0;
    for (int round = 0; round < 20; ++round) {
        open = int(std::count_if(crowd.begin(), crowd.end(),
                                 [](const auto &socket) { return socket->stillOpen(); }));
        if (open <= 4)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_LE(open, 4);
    EXPECT_GE(open, 1);
}

// Requests whose framing is in doubt are refused, and the connection is closed after the answer:
// the bytes that follow (here a connect check) are never served as a request of their own.
struct Framing
{
    const char *name;
    std::string request;
};

class DoubtfulFraming : public TransportTest, public testing::WithParamInterface<Framing>
{
};

TEST_P(DoubtfulFraming, IsRefusedAndTheConnectionClosed)
{
    const auto server = startServer({});
    const std::string ping = "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::string request = GetParam().request;
    const std::string session = "Authorization: Bearer " + server->session().toStdString() + "\r\n";
    for (size_t at = request.find("{auth}"); at != std::string::npos; at = request.find("{auth}"))
        request.replace(at, 6, session);
    RawSocket socket(server->port());
    socket.send(request + ping);
    const std::string answer = socket.receiveAll();
    EXPECT_EQ(statusOf(answer), 400) << answer;
    EXPECT_EQ(answer.find("pong"), std::string::npos) << answer;
    expectGoodCall(*server);
}

const std::string goodLength = "Content-Length: " + std::to_string(goodBody.size()) + "\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, DoubtfulFraming,
    testing::Values(
        Framing{"LengthAndChunked", "POST " + callPath + " HTTP/1.1\r\nHost: x\r\n{auth}" + goodLength +
                                        "Transfer-Encoding: chunked\r\n\r\n" + chunked(goodBody, 8)},
        Framing{"FoldedHeader", "POST " + callPath + " HTTP/1.1\r\nHost: x\r\n{auth}X-Note: a\r\n b\r\n" +
                                    goodLength + "\r\n" + goodBody},
        Framing{"BareLineFeed", "POST " + callPath + " HTTP/1.1\nHost: x\n" +
                                    goodLength.substr(0, goodLength.size() - 2) + "\n\n" + goodBody},
        Framing{"SpaceBeforeColon", "POST " + callPath + " HTTP/1.1\r\nHost: x\r\n{auth}Content-Length : " +
                                        std::to_string(goodBody.size()) + "\r\n\r\n" + goodBody},
        Framing{"MalformedLength",
                "POST " + callPath + " HTTP/1.1\r\nHost: x\r\n{auth}Content-Length: 1x\r\n\r\n" + goodBody},
        Framing{"RefusedArguments", "POST " + callPath +
                                        " HTTP/1.1\r\nHost: x\r\n{auth}Content-Length: 12\r\n\r\n" +
                                        std::string(R"({"args":[1]})")}),
    [](const testing::TestParamInfo<Framing> &info) { return std::string(info.param.name); });

TEST_F(TransportTest, TheBearerSchemeIsTakenInAnyCase)
{
    const auto server = startServer({});
    for (const char *scheme : {"Bearer", "bearer", "BEARER"}) {
        const std::string answer =
            exchange(server->port(), post(callPath,
                                          "authorization: " + std::string(scheme) + " " +
                                              server->session().toStdString() + "\r\n",
                                          goodBody));
        EXPECT_NE(answer.find(R"({"ok":true)"), std::string::npos) << scheme << ": " << answer;
    }
}

TEST_F(TransportTest, EveryCallIsOneEscapedLogLine)
{
    const auto server = startServer({});
    expectGoodCall(*server);
    // A line feed in the method part of the path would start a forged line if written raw.
    const std::string forged = exchange(
        server->port(),
        post("/call/Xpl04810.rdmExportaListaPr/Get%0A2026-01-01%2000:00:00.000%20forged", "", goodBody));
    EXPECT_EQ(statusOf(forged), 200);
    exchange(server->port(), post(callPath, "", R"({"args":[1]})"));
    exchange(server->port(), postChunked(std::string(2 * 1024 * 1024, ' '), 65536));
    server->stop();

    QFile file(server->folder() + QStringLiteral("/server.log"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    // Made under umask 022 (the suite's), the log is still not for others to read.
    EXPECT_FALSE(file.permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther))
        << std::oct << int(file.permissions());
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QRegularExpression timestamp(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )"));
    const QRegularExpression callLine(
        QStringLiteral(R"(^\S+ \S+ 127\.0\.0\.1:\d+ (\S+) (\S+) (.*) \d+ ms$)"));
    QStringList calls;
    for (const QString &line : lines) {
        EXPECT_TRUE(timestamp.match(line).hasMatch()) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("forged")) && !line.contains(QStringLiteral("\\n")))
            << line.toStdString();
        // Neither the session token nor the password is ever written.
        EXPECT_FALSE(line.contains(QString::fromLatin1(server->session()))) << line.toStdString();
        EXPECT_FALSE(line.contains(server->userPassword())) << line.toStdString();
        const auto match = callLine.match(line);
        if (match.hasMatch())
            calls.append(match.captured(1) + QLatin1Char(' ') + match.captured(2) + QLatin1Char(' ') +
                         match.captured(3).section(QLatin1Char(' '), 0, 0));
    }
    const QStringList expected = {
        QStringLiteral("tester Xpl.rdmSessao.Entrar ok"),
        QStringLiteral("tester Xpl04810.rdmExportaListaPr.GetParamGeral ok"),
        QStringLiteral("- Xpl04810.rdmExportaListaPr.Get\\n2026-01-01\\x2000:00:00.000\\x20forged erro:"),
        QStringLiteral("- Xpl04810.rdmExportaListaPr.GetParamGeral recusada"),
        QStringLiteral("- POST\\x20/call/Xpl04810.rdmExportaListaPr/GetParamGeral\\x20HTTP/1.1 recusada"),
    };
    EXPECT_EQ(calls, expected) << lines.join(QLatin1Char('\n')).toStdString();
}

// A throwaway authority and certificates made with the openssl command: the server's for
// 127.0.0.1, signed by the authority, and a second authority that signed nothing of it.
class Certificates
{
public:
    Certificates()
    {
        const QString script = QStringLiteral(
            "set -e\n"
            "key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out \"$1\" 2>/dev/null; "
            "}\n"
            "key ca.key; key wrong.key; key server.key; key other.key\n"
            "openssl req -x509 -key ca.key -out ca.pem -days 2 -subj /CN=XplTestCA\n"
            "openssl req -x509 -key wrong.key -out wrong.pem -days 2 -subj /CN=XplWrongCA\n"
            "printf 'subjectAltName=IP:127.0.0.1\\n' > server.ext\n"
            "printf 'subjectAltName=DNS:other.example\\n' > other.ext\n"
            "openssl req -new -key server.key -out server.csr -subj /CN=127.0.0.1\n"
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
            "-extfile server.ext -out server.pem 2>/dev/null\n"
            "openssl req -new -key other.key -out other.csr -subj /CN=other.example\n"
            "openssl x509 -req -in other.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
            "-extfile other.ext -out other.pem 2>/dev/null\n");
        QProcess shell;
        shell.setWorkingDirectory(mFolder.path());
        shell.setProcessChannelMode(QProcess::MergedChannels);
        shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
        made = shell.waitForFinished(60'000) && shell.exitCode() == 0;
        output = QString::fromLocal8Bit(shell.readAll());
    }
    QString path(const char *name) const { return mFolder.filePath(QString::fromLatin1(name)); }

    bool made = false;
    QString output;

private:
    QTemporaryDir mFolder;
};

struct TlsCase
{
    const char *name;
    const char *serverCertificate; // "server" or "other", with its key
    bool clientTls;
    const char *caFile; // a file of the Certificates folder; "" for the system's store
    const char *error;  // part of the client's message; null when the call succeeds
};

class TlsCalls : public TransportTest, public testing::WithParamInterface<TlsCase>
{
};

TEST_P(TlsCalls, ClientVerifiesTheServer)
{
    const TlsCase &tls = GetParam();
    const Certificates certificates;
    ASSERT_TRUE(certificates.made) << certificates.output.toStdString();
    const QString name = QString::fromLatin1(tls.serverCertificate);
    const auto server = startServer(QStringLiteral("Certificate=%1\nKey=%2\n")
                                        .arg(certificates.path((name + QStringLiteral(".pem")).toLatin1()),
                                             certificates.path((name + QStringLiteral(".key")).toLatin1())),
                                    2, certificates.path("ca.pem"));
    const QString caFile = *tls.caFile ? certificates.path(tls.caFile) : QString();
    auto client = std::make_unique<TNetConnection>(serverName);
    client->setHost(server->host());
    client->setPort(server->port());
    client->setTimeoutSeconds(10);
    client->setTls(tls.clientTls, caFile);
    if (!tls.error)
        client->setSessionToken(server->session());
    const ServerReply reply = client->call(QStringLiteral("GetParamGeral"), {ServerArg::value({})});
    if (!tls.error) {
        EXPECT_TRUE(reply.ok) << reply.error.toStdString();
        return;
    }
    EXPECT_FALSE(reply.ok);
    // The message names the server and says what is wrong.
    EXPECT_TRUE(reply.error.contains(QStringLiteral("127.0.0.1:%1").arg(server->port())))
        << reply.error.toStdString();
    EXPECT_TRUE(reply.error.contains(QString::fromUtf8(tls.error))) << reply.error.toStdString();
    if (!caFile.isEmpty() && !QFile::exists(caFile)) {
        EXPECT_TRUE(reply.error.contains(caFile)) << reply.error.toStdString();
    }
    // The refused client did not stop the server.
    if (name == QLatin1String("server")) {
        EXPECT_TRUE(
            connection(*server, 10)->call(QStringLiteral("GetParamGeral"), {ServerArg::value({})}).ok);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TlsCalls,
    testing::Values(
        TlsCase{"GoodAuthority", "server", true, "ca.pem", nullptr},
        TlsCase{"WrongAuthority", "server", true, "wrong.pem", "certificado do servidor não é confiável"},
        TlsCase{"SystemStoreDoesNotKnowIt", "server", true, "", "certificado do servidor não é confiável"},
        TlsCase{"MissingAuthorityFile", "server", true, "missing.pem", "[AppServer] CAFile"},
        TlsCase{"CertificateForAnotherName", "other", true, "ca.pem", "não foi emitido para 127.0.0.1"},
        TlsCase{"PlainClient", "server", false, "", "HTTPS"}),
    [](const testing::TestParamInfo<TlsCase> &info) { return std::string(info.param.name); });

} // namespace
