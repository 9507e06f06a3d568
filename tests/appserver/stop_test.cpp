// SIGTERM of a real xplappserver process while calls are in flight: a call the server is running
// gets its whole reply and its write is done, a reply still being written to a slow reader goes
// out whole, a kept-alive connection gets a full reply or a clean refusal, the server exits 0 and
// then refuses connections.
#include "platform/core/hosterror.h"
#include "platform/core/settings.h"
#include "platform/net/netconnection.h"
#include "platform/net/wireprotocol.h"
#include "platform/sql/database.h"
#include "support/appserverprocess.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace xpl;
using namespace std::chrono_literals;
using xpl::test::AppServerProcess;

namespace {

const QString serverName = QStringLiteral("Xpl04810.rdmExportaListaPr");

QString remembered(QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT DSDIRETORIO FROM DIRETORIO WHERE CDPROGRAMA = 'XPL04810'")) ||
        !query.next())
        return {};
    return query.value(0).toString();
}

TEST(AppServerStop, CallsInFlightFinishAndTheServerExitsZero)
{
    QTemporaryDir folder;
    const QString databasePath = folder.filePath(QStringLiteral("company.db"));
    AppServerProcess::createDemoDatabase(databasePath);
    AppServerProcess server(databasePath);
    server.start();
    const int port = server.port();
    const QString address = QStringLiteral("127.0.0.1:%1").arg(port);

    TNetConnection writer(serverName);
    server.attach(writer);
    TNetConnection idle(serverName);
    server.attach(idle);
    ASSERT_TRUE(idle.call(QStringLiteral("GetParamGeral"), {ServerArg::value({})}).ok);

    DatabaseSettings settings;
    settings.database = databasePath;
    const QString connectionName = QStringLiteral("stop-lock");
    {
        QSqlDatabase db = openDatabase(settings, connectionName);
        // The test holds the database's write lock, so the server's SetDiretorio waits inside the
        // call (SQLite's busy wait) until the lock is given back, long after SIGTERM.
        QSqlQuery lock(db);
        ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN IMMEDIATE"))) << lock.lastError().text().toStdString();

        const QString folderName = QStringLiteral("/srv/exporta-parada");
        ServerReply written;
        std::thread call([&] {
            written =
                writer.call(QStringLiteral("SetDiretorio"),
                            {ServerArg::value(QStringLiteral("XPL04810")), ServerArg::value(folderName)});
        });
        std::this_thread::sleep_for(1s);
        int status = -2;
        std::thread stop([&] { status = server.stop(); });
        // The server has taken the signal.
        EXPECT_TRUE(server.waitForOutput(QStringLiteral("recebido, encerrando")))
            << server.output().toStdString();

        // A kept-alive connection after the signal: the whole reply, or a refusal naming the server.
        const ServerReply late = idle.call(QStringLiteral("GetParamGeral"), {ServerArg::value({})});
        if (!late.ok)
            EXPECT_TRUE(late.error.contains(address)) << late.error.toStdString();
        else
            EXPECT_TRUE(late.payload.contains("IDSISDOS")) << late.payload.left(200).toStdString();

        ASSERT_TRUE(lock.exec(QStringLiteral("ROLLBACK")));
        call.join();
        stop.join();

        EXPECT_TRUE(written.ok) << written.error.toStdString();
        EXPECT_EQ(written.kind, QStringLiteral("none"));
        EXPECT_EQ(status, 0) << server.output().toStdString();
        EXPECT_EQ(remembered(db), folderName);
        EXPECT_TRUE(server.output().contains(QStringLiteral("encerrado"))) << server.output().toStdString();
    }
    QSqlDatabase::removeDatabase(connectionName);

    // Stopped: a new connection is refused, with the address in the message.
    TNetConnection fresh(serverName);
    fresh.setPort(port);
    const ServerReply refused = fresh.call(QStringLiteral("GetParamGeral"), {ServerArg::value({})});
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.error.contains(address)) << refused.error.toStdString();
}

// A client that sends one call and reads its reply only when told, through a small receive
// buffer, so the server has to wait for room while it writes.
class SlowReader
{
public:
    SlowReader(int port, const QByteArray &request)
    {
        mFd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 16 * 1024;
        ::setsockopt(mFd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        mConnected = ::connect(mFd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                     ::send(mFd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size();
    }
    ~SlowReader() { ::close(mFd); }
    bool connected() const { return mConnected; }
    // Waits (at most 30 s) until bytes of the reply are there to read, reading none of them.
    bool waitForBytes() const
    {
        pollfd readable{mFd, POLLIN, 0};
        return ::poll(&readable, 1, 30000) == 1 && (readable.revents & POLLIN) != 0;
    }
    // Everything until the server closes the connection (bounded by a receive time-out).
    QByteArray readAll()
    {
        const timeval limit{30, 0};
        ::setsockopt(mFd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        QByteArray all;
        char buffer[64 * 1024];
        for (ssize_t count; (count = ::recv(mFd, buffer, sizeof buffer, 0)) > 0;)
            all.append(buffer, qsizetype(count));
        return all;
    }

private:
    int mFd = -1;
    bool mConnected = false;
};

TEST(AppServerStop, AReplyBeingWrittenGoesOutWholeToASlowReader)
{
    constexpr int lists = 60000;
    QTemporaryDir folder;
    const QString databasePath = folder.filePath(QStringLiteral("company.db"));
    AppServerProcess::createDemoDatabase(databasePath);
    {
        DatabaseSettings settings;
        settings.database = databasePath;
        QSqlDatabase db = openDatabase(settings, QStringLiteral("stop-lists"));
        QSqlQuery insert(db);
        ASSERT_TRUE(insert.exec(
            QStringLiteral(
                "INSERT INTO PRELISTA (NRSEQPRELIST, DSPREVLIST, DTINIVALLIST, DTFINVALLIST, "
                "DTCOMPPREV, CDOPERADOR, CDFILIAL) "
                "WITH RECURSIVE n(i) AS (SELECT 100000 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                "SELECT i, 'Lista de preços ' || i, '2030-01-01', '2030-01-31', NULL, 'MSOUZA', "
                "'0001' FROM n")
                .arg(100000 + lists - 1)))
            << insert.lastError().text().toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("stop-lists"));
    AppServerProcess server(databasePath);
    server.start();

    QList<wire::Arg> args(6);
    for (const int i : {0, 1, 4, 5})
        args[i].text = QStringLiteral("T");
    args[2].kind = args[3].kind = wire::ArgKind::Date;
    args[2].date = args[3].date = QDate(2030, 1, 10);
    const QByteArray body = wire::encodeArgs(args);
    const QByteArray request =
        "POST " + wire::callPath(serverName, QStringLiteral("GetPesqLista")) +
        " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + server.session() +
        "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
    SlowReader reader(server.port(), request);
    ASSERT_TRUE(reader.connected());
    // The reply has begun to arrive: the server is writing it.
    ASSERT_TRUE(reader.waitForBytes());
    int status = -2;
    std::thread stop([&] { status = server.stop(); });
    // The server has taken the signal and still waits for room in the socket to write the rest.
    EXPECT_TRUE(server.waitForOutput(QStringLiteral("recebido, encerrando")))
        << server.output().toStdString();
    const QByteArray reply = reader.readAll();
    stop.join();

    const qsizetype headerEnd = reply.indexOf("\r\n\r\n");
    ASSERT_GT(headerEnd, 0) << reply.left(200).toStdString();
    const QByteArray head = reply.left(headerEnd).toLower();
    const qsizetype lengthAt = head.indexOf("content-length: ");
    ASSERT_GE(lengthAt, 0) << head.toStdString();
    const qint64 length = head.mid(lengthAt + 16).split('\r').front().toLongLong();
    const QByteArray payload = reply.mid(headerEnd + 4);
    EXPECT_GT(length, 4 * 1024 * 1024); // far more than the socket buffers hold
    EXPECT_EQ(payload.size(), length) << "reply cut short after SIGTERM";
    EXPECT_TRUE(payload.startsWith("{\"ok\":true")) << payload.left(200).toStdString();
    EXPECT_TRUE(payload.contains("Lista de preços " + QByteArray::number(100000 + lists - 1)));
    EXPECT_EQ(status, 0) << server.output().toStdString();
}

} // namespace
