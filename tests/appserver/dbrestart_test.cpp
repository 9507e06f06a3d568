// The server against a PostgreSQL server that restarts under it (tools/testpg.sh's throwaway
// server; this test runs alone, since the restart cuts every other test's connections too).
#include "platform/net/netconnection.h"
#include "support/backendserver.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace xpl;

namespace {

// After the database server restarts every worker's connection is dead; the first call of
// each must still be answered. One worker, so the call after the restart meets the dead one.
TEST(DatabaseRestart, NoCallFailsAfterARestart)
{
    const QByteArray restart = qgetenv("XPL_TEST_PG_RESTART");
    if (restart.isEmpty())
        GTEST_SKIP() << "XPL_TEST_PG_RESTART not set (tools/testpg.sh): PostgreSQL restart not tested";
    xpl::test::BackendServer backend(xpl::test::Backend::Postgres, QStringLiteral("restart"),
                                     xpl::test::fillWithDemoData, 1);
    ASSERT_TRUE(backend.available());
    TNetConnection client(QStringLiteral("Xpl04810.rdmExportaListaPr"));
    backend.server().attach(client);
    const auto call = [&] { return client.call(QStringLiteral("GetParamGeral"), {ServerArg::value({})}); };
    ASSERT_TRUE(call().ok);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(
            QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QString::fromLocal8Bit(restart)}),
            0);
        const ServerReply reply = call();
        EXPECT_TRUE(reply.ok) << reply.error.toStdString();
    }
}

} // namespace
