// SIGTERM of a real xplappserver process while calls are in flight: a call the server is running
// gets its whole reply and its write is done, a kept-alive connection gets a full reply or a
// clean refusal, the server exits 0 and then refuses connections.
#include "platform/core/hosterror.h"
#include "platform/core/settings.h"
#include "platform/net/netconnection.h"
#include "platform/sql/database.h"
#include "support/appserverprocess.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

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
        std::this_thread::sleep_for(500ms);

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

} // namespace
