// Client and server together: a real xplappserver process on a free loopback port, over a real
// SQLite company database made from db/schema.sql and db/demo.sql.
#include "packetxml.h"
#include "platform/core/hosterror.h"
#include "platform/net/netconnection.h"
#include "platform/sql/database.h"
#include "support/appserverprocess.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace xpl;
using xpl::test::AppServerProcess;
using xpl::test::PacketXml;

namespace {

// Module name sent by the tests that need a working server. The refused calls carry their own name
// instead, since one of them must be unknown.
const QString serverName = QStringLiteral("Xpl04810.rdmExportaListaPr");

// A direct connection to the test database, to prepare data and check what the server stored.
class DirectDatabase
{
public:
    // Qt registers connections by name, and the destructor removes the one called mName, so two
    // objects alive at the same time need different names.
    explicit DirectDatabase(const QString &path, const QString &name) : mName(name)
    {
        DatabaseSettings settings;
        settings.database = path;
        mDb = openDatabase(settings, mName);
    }
    ~DirectDatabase()
    {
        // The order matters: the connection is closed, then mDb is overwritten with an empty
        // handle, and only then is the name removed. Qt warns that a connection is still in use if
        // a QSqlDatabase copy exists when removeDatabase runs.
        mDb.close();
        mDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(mName);
    }
    // Returns void because a fatal gtest assertion can only leave a void function. A failing
    // statement therefore ends this method and marks the test failed, but the calling test goes
    // on.
    void exec(const QString &sql)
    {
        QSqlQuery query(mDb);
        ASSERT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
    }
    // Gives the first column of the first row, with one bound value. A failed query and an empty
    // result both give an invalid QVariant, so either one shows up only as a mismatch in the
    // caller's comparison.
    QVariant scalar(const QString &sql, const QString &bound)
    {
        QSqlQuery query(mDb);
        query.prepare(sql);
        query.addBindValue(bound);
        if (!query.exec() || !query.next())
            return {};
        return query.value(0);
    }

private:
    QString mName;
    QSqlDatabase mDb;
};

// One server over one demo database, for every test of a fixture.
class ServerFixture : public testing::Test
{
protected:
    // gtest runs this once per suite, so the rows a test leaves behind are seen by the tests after
    // it. FoldersAreStoredCutAndListed expects no folder at first and exactly its own three codes
    // at the end, so it has to run before ConcurrentClientsEachGetTheirOwnAnswers, which adds
    // CONC0 to CONC5.
    static void SetUpTestSuite()
    {
        sFolder = std::make_unique<QTemporaryDir>();
        sDatabasePath = sFolder->filePath(QStringLiteral("company.db"));
        AppServerProcess::createDemoDatabase(sDatabasePath);
        sServer = std::make_unique<AppServerProcess>(sDatabasePath);
        sServer->start();
    }
    static void TearDownTestSuite()
    {
        // The server goes before the folder, because its database lies in that folder and
        // QTemporaryDir deletes the directory when destroyed.
        sServer.reset();
        sFolder.reset();
    }

    // Makes a new client for each caller, pointed at the suite's server. Calling connect() on it
    // is optional: only GetParamGeralGivesTheParameterRow does so, the other users go straight to
    // call().
    std::unique_ptr<TNetConnection> connection() const
    {
        auto c = std::make_unique<TNetConnection>(serverName);
        c->setHost(sServer->host());
        sServer->attach(*c);
        return c;
    }

    // Uses EXPECT, not ASSERT, because it returns a value. After a failed check it still hands
    // back a packet, possibly an empty one, so callers assert the number of fields or rows before
    // they index into them.
    static PacketXml packetOf(const ServerReply &reply)
    {
        EXPECT_TRUE(reply.ok) << reply.error.toStdString();
        EXPECT_EQ(reply.kind, QStringLiteral("packet"));
        PacketXml packet = PacketXml::parse(reply.payload);
        EXPECT_TRUE(packet.valid) << packet.error;
        return packet;
    }

    // Static because SetUpTestSuite runs without a test object. gtest builds a new fixture object
    // for each test, and all of them share these.
    static std::unique_ptr<QTemporaryDir> sFolder;
    static QString sDatabasePath;
    static std::unique_ptr<AppServerProcess> sServer;
};

std::unique_ptr<QTemporaryDir> ServerFixture::sFolder;
QString ServerFixture::sDatabasePath;
std::unique_ptr<AppServerProcess> ServerFixture::sServer;

using AppServerRoundTrip = ServerFixture;

TEST_F(AppServerRoundTrip, PrintsWhereItListens)
{
    EXPECT_TRUE(sServer->output().contains(
        QStringLiteral("xplappserver: ouvindo em 127.0.0.1:%1").arg(sServer->port())))
        << sServer->output().toStdString();
}

TEST_F(AppServerRoundTrip, GetParamGeralGivesTheParameterRow)
{
    auto c = connection();
    c->connect();
    EXPECT_TRUE(c->connected());
    const PacketXml packet = packetOf(c->call(QStringLiteral("GetParamGeral"), {ServerArg::value({})}));
    // A fatal check, since the next lines read fields[0], which must not be touched in an empty
    // list. The check on rows below does the same for rows[0].
    ASSERT_EQ(packet.fields.size(), 1u);
    EXPECT_EQ(packet.fields[0].name, "IDSISDOS");
    EXPECT_EQ(packet.fields[0].type, "string");
    EXPECT_EQ(packet.fields[0].width, "1");
    ASSERT_EQ(packet.rows.size(), 1u);
    EXPECT_EQ(packet.rows[0].at("IDSISDOS"), "2");
}

TEST_F(AppServerRoundTrip, FoldersAreStoredCutAndListed)
{
    auto c = connection();
    // Asks over the same connection each time, so the sequence below also shows that one client
    // can alternate between reading and writing calls.
    const auto folders = [&](const QString &code) {
        return packetOf(c->call(QStringLiteral("GetDiretorios"), {ServerArg::value(code)}));
    };

    // No folder yet: an empty packet that still carries the structure.
    PacketXml none = folders(QStringLiteral("XPL04810"));
    // The structure has to be present even without rows; the widths 8 and 100 are the limits that
    // the rest of this test and the ProgramCodeTooLong case run into.
    ASSERT_EQ(none.fields.size(), 2u);
    EXPECT_EQ(none.fields[0].name, "CDPROGRAMA");
    EXPECT_EQ(none.fields[0].width, "8");
    EXPECT_EQ(none.fields[1].name, "DSDIRETORIO");
    EXPECT_EQ(none.fields[1].width, "100");
    EXPECT_TRUE(none.rows.empty());

    // 120 characters, non-ASCII among them: the first 100 are stored.
    QString longFolder = QStringLiteral("/exportação/");
    // The start has 12 characters, so the first letter added is 'a' + 12, an 'm', and the last one
    // that should be stored, at index 99, is a 'v'. The changing letters reveal a cut in the wrong
    // place. A cut at 100 UTF-8 bytes would also show: ç and ã take two bytes each, which would
    // leave only 98 characters.
    while (longFolder.size() < 120)
        longFolder += QLatin1Char('a' + longFolder.size() % 26);
    ServerReply set = c->call(QStringLiteral("SetDiretorio"),
                              {ServerArg::value(QStringLiteral("XPL04810")), ServerArg::value(longFolder)});
    ASSERT_TRUE(set.ok) << set.error.toStdString();
    // A method without a result answers with kind "none" and no payload, so this reply cannot go
    // through packetOf, which expects "packet".
    EXPECT_EQ(set.kind, QStringLiteral("none"));
    EXPECT_TRUE(set.payload.isEmpty());

    PacketXml one = folders(QStringLiteral("XPL04810"));
    ASSERT_EQ(one.rows.size(), 1u);
    EXPECT_EQ(one.rows[0].at("CDPROGRAMA"), "XPL04810");
    EXPECT_EQ(QString::fromStdString(one.rows[0].at("DSDIRETORIO")), longFolder.left(100));
    {
        // Reads the table without the server. If the text were stored whole and cut only when
        // GetDiretorios reads it, the check above would pass and this one would fail. The block
        // closes the direct connection before the server writes again.
        DirectDatabase direct(sDatabasePath, QStringLiteral("roundtrip-check"));
        EXPECT_EQ(direct
                      .scalar(QStringLiteral("SELECT DSDIRETORIO FROM DIRETORIO WHERE CDPROGRAMA = ?"),
                              QStringLiteral("XPL04810"))
                      .toString(),
                  longFolder.left(100));
    }

    // A second SetDiretorio replaces the folder; other codes add rows.
    for (const auto &[code, folder] :
         {std::pair{"XPL04810", "/srv/export"}, std::pair{"XPL00100", "/tmp/a'b"},
          std::pair{"XPL00200", "C:\\dados\\lista"}}) {
        // The quote in one folder would end a string literal in SQL pasted together from text, and
        // the backslashes in another must survive the encoding of the request and the reply.
        const ServerReply reply =
            c->call(QStringLiteral("SetDiretorio"),
                    {ServerArg::value(QLatin1String(code)), ServerArg::value(QLatin1String(folder))});
        ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    }
    // Exactly one row is expected, so a SetDiretorio that added a second row for the same code
    // instead of replacing the first would fail here.
    EXPECT_EQ(folders(QStringLiteral("XPL04810")).column("DSDIRETORIO"),
              (std::vector<std::optional<std::string>>{"/srv/export"}));

    // An empty code lists every screen's folder, ordered by code.
    const PacketXml all = folders(QString());
    // XPL04810 was stored first, so rows returned in order of insertion would not match this list.
    EXPECT_EQ(all.column("CDPROGRAMA"),
              (std::vector<std::optional<std::string>>{"XPL00100", "XPL00200", "XPL04810"}));
    EXPECT_EQ(all.column("DSDIRETORIO"),
              (std::vector<std::optional<std::string>>{"/tmp/a'b", "C:\\dados\\lista", "/srv/export"}));
}

TEST_F(AppServerRoundTrip, ReferenceArgumentsComeBackOnlyOnSuccess)
{
    auto c = connection();
    QString regions = QStringLiteral("'SUD','SUL'");
    QString regionFlag = QStringLiteral("N");
    QString buyers = QStringLiteral("T");
    QString buyerFlag = QStringLiteral("T");
    // A copy is needed because ref() lets the reply write into the caller's string, so regions
    // itself cannot serve as the expected value after the call.
    const QString before = regions;
    const ServerReply reply =
        c->call(QStringLiteral("GetPesqLista"),
                {ServerArg::ref(regions), ServerArg::ref(regionFlag), ServerArg::date(QDate(2026, 12, 1)),
                 ServerArg::date(QDate(2026, 12, 31)), ServerArg::ref(buyers), ServerArg::ref(buyerFlag)});
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    EXPECT_EQ(regions, before);
    EXPECT_EQ(regionFlag, QStringLiteral("N"));

    // A failed call leaves them as they were, even when the server read them.
    QString badRegions = QStringLiteral("'SUD");
    // The region text opens a quote and never closes it. The flags and buyers are the same strings
    // as in the successful call above.
    const ServerReply failed =
        c->call(QStringLiteral("GetPesqLista"),
                {ServerArg::ref(badRegions), ServerArg::ref(regionFlag), ServerArg::date({}),
                 ServerArg::date({}), ServerArg::ref(buyers), ServerArg::ref(buyerFlag)});
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(badRegions, QStringLiteral("'SUD"));
}

// Calls the server must refuse, with the reason it gives.
struct RefusedCall
{
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores, as gtest requires.
    const char *name;
    const char *server;
    const char *method;
    QList<ServerArg> args;
    // Only has to occur somewhere in the error text, so a case may give a fragment, as
    // ProgramCodeTooLong does, instead of the whole message.
    const char *reason;
};

// A suite apart from AppServerRoundTrip, so the inherited SetUpTestSuite runs again and these
// cases get their own server and database.
class AppServerRefusedCall : public ServerFixture, public testing::WithParamInterface<RefusedCall>
{
};

TEST_P(AppServerRefusedCall, AnswersAnErrorWithTheReason)
{
    const RefusedCall &refused = GetParam();
    // Built by hand and not by connection(), because the module name comes from the case and may
    // be one the server does not know.
    TNetConnection c(QString::fromUtf8(refused.server));
    sServer->attach(c);
    const ServerReply reply = c.call(QString::fromUtf8(refused.method), refused.args);
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.error.contains(QString::fromUtf8(refused.reason))) << reply.error.toStdString();
    EXPECT_TRUE(c.connected()); // an error reply is not a broken connection

    // The same call is repeated in the other error mode: with ThrowException set, the refusal
    // arrives as a HostError carrying the same reason, and not as a reply with ok false. Reaching
    // the line after the call means nothing was thrown.
    c.ThrowException = true;
    try {
        c.call(QString::fromUtf8(refused.method), refused.args);
        ADD_FAILURE() << "no HostError";
    } catch (const HostError &error) {
        EXPECT_TRUE(error.text().contains(QString::fromUtf8(refused.reason))) << error.what();
    }
}

// The cases cover unknown names, then the number of arguments, then their types, then their
// contents. Arguments are counted from 1 in the messages, so the integer in third place of
// IntegerForDate is "argumento 3". The code XPL048100 has nine characters, one more than the limit
// of eight.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppServerRefusedCall,
    testing::Values(
        RefusedCall{"UnknownMethod",
                    "Xpl04810.rdmExportaListaPr",
                    "GetNada",
                    {},
                    "Método 'GetNada' desconhecido no servidor Xpl04810.rdmExportaListaPr."},
        RefusedCall{"UnknownServer",
                    "Xpl04810.rdmOutro",
                    "GetParamGeral",
                    {ServerArg::value({})},
                    "Servidor 'Xpl04810.rdmOutro' desconhecido"},
        RefusedCall{"TooManyArguments",
                    "Xpl04810.rdmExportaListaPr",
                    "GetDiretorios",
                    {ServerArg::value(QStringLiteral("A")), ServerArg::value(QStringLiteral("B"))},
                    "Método GetDiretorios espera 1 argumento(s), recebeu 2."},
        RefusedCall{"TooFewArguments",
                    "Xpl04810.rdmExportaListaPr",
                    "SetDiretorio",
                    {ServerArg::value(QStringLiteral("A"))},
                    "Método SetDiretorio espera 2 argumento(s), recebeu 1."},
        RefusedCall{"DateForText",
                    "Xpl04810.rdmExportaListaPr",
                    "GetDiretorios",
                    {ServerArg::date(QDate(2026, 12, 1))},
                    "Método GetDiretorios: o argumento 1 deve ser texto, recebeu data."},
        RefusedCall{"IntegerForDate",
                    "Xpl04810.rdmExportaListaPr",
                    "GetPesqLista",
                    {ServerArg::value(QStringLiteral("T")), ServerArg::value(QStringLiteral("T")),
                     ServerArg::integer(20261201), ServerArg::date({}), ServerArg::value(QStringLiteral("T")),
                     ServerArg::value(QStringLiteral("T"))},
                    "o argumento 3 deve ser data, recebeu inteiro."},
        RefusedCall{"ProgramCodeTooLong",
                    "Xpl04810.rdmExportaListaPr",
                    "SetDiretorio",
                    {ServerArg::value(QStringLiteral("XPL048100")), ServerArg::value(QStringLiteral("/x"))},
                    "de 1 a 8 caracteres"},
        RefusedCall{"PastedSqlInRegions",
                    "Xpl04810.rdmExportaListaPr",
                    "GetPesqLista",
                    {ServerArg::value(QStringLiteral("'SUD') OR 1=1 --")),
                     ServerArg::value(QStringLiteral("N")), ServerArg::date({}), ServerArg::date({}),
                     ServerArg::value(QStringLiteral("T")), ServerArg::value(QStringLiteral("T"))},
                    "a lista de regiões"}),
    [](const testing::TestParamInfo<RefusedCall> &info) { return std::string(info.param.name); });

TEST_F(AppServerRoundTrip, ConcurrentClientsEachGetTheirOwnAnswers)
{
    // Worker threads with their own database connections, all busy at once.
    constexpr int clients = 6;
    // Gives 6 x 15 = 90 pairs of a write and a read. Each client uses a code of its own, CONC0 to
    // CONC5, so a reply delivered to the wrong client or a lost write shows up as a wrong folder.
    constexpr int rounds = 15;
    // Atomic because all the threads add to it. The workers only count, and a single expectation
    // after the join reports the total.
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    for (int client = 0; client < clients; ++client) {
        // The client number is captured by value, since the loop variable changes while the
        // threads run. The rest is captured by reference, which holds because every thread is
        // joined before these locals end.
        threads.emplace_back([&, client] {
            TNetConnection c(serverName);
            sServer->attach(c);
            const QString code = QStringLiteral("CONC%1").arg(client);
            for (int round = 0; round < rounds; ++round) {
                // Differs in every round, so a stale answer is noticed too: client 3 in round 7
                // must read back /dados/3/7 and not /dados/3/6.
                const QString folder = QStringLiteral("/dados/%1/%2").arg(client).arg(round);
                const ServerReply set = c.call(QStringLiteral("SetDiretorio"),
                                               {ServerArg::value(code), ServerArg::value(folder)});
                const ServerReply get = c.call(QStringLiteral("GetDiretorios"), {ServerArg::value(code)});
                const PacketXml packet = PacketXml::parse(get.payload);
                // The row count is tested before rows[0] is read; the short-circuit keeps an error
                // reply or an empty packet from being indexed.
                if (!set.ok || !get.ok || packet.rows.size() != 1 ||
                    packet.rows[0].at("DSDIRETORIO") != folder.toStdString())
                    ++failures;
            }
        });
    }
    // The joins must come before the count is read, and also before the vector is destroyed:
    // destroying a std::thread that is still joinable ends the process.
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

// Failures of the database and of the server process: each test has its own server.
class AppServerFaults : public testing::Test
{
protected:
    // Runs before each test, since these tests damage the database or stop the server. The
    // connection is attached after start(), because the port is not known earlier.
    void SetUp() override
    {
        mDatabasePath = mFolder.filePath(QStringLiteral("company.db"));
        AppServerProcess::createDemoDatabase(mDatabasePath);
        mServer = std::make_unique<AppServerProcess>(mDatabasePath);
        mServer->start();
        mServer->attach(mConnection);
    }

    // Declared first and so destroyed last: the connection and the server are gone before the
    // folder with the database is deleted.
    QTemporaryDir mFolder;
    QString mDatabasePath;
    std::unique_ptr<AppServerProcess> mServer;
    TNetConnection mConnection{serverName};
};

TEST_F(AppServerFaults, DroppedTableIsADatabaseFailureNamingTheMethod)
{
    // Shows that the method works on this connection beforehand, so the failure below comes from
    // the dropped table. The direct connection lives in its own block and is closed before the
    // server is asked again.
    ASSERT_TRUE(mConnection.call(QStringLiteral("GetDiretorios"), {ServerArg::value({})}).ok);
    {
        DirectDatabase direct(mDatabasePath, QStringLiteral("faults-drop"));
        direct.exec(QStringLiteral("DROP TABLE DIRETORIO"));
    }
    const ServerReply get = mConnection.call(QStringLiteral("GetDiretorios"), {ServerArg::value({})});
    EXPECT_FALSE(get.ok);
    // Only the beginning is fixed. The database's own message follows it and is checked just for
    // the table's name.
    EXPECT_TRUE(get.error.startsWith(QStringLiteral("Falha no banco de dados ao executar GetDiretorios: ")))
        << get.error.toStdString();
    EXPECT_TRUE(get.error.contains(QStringLiteral("DIRETORIO"))) << get.error.toStdString();

    // The writing path is checked apart from the reading one, as its message must name
    // SetDiretorio.
    const ServerReply set = mConnection.call(QStringLiteral("SetDiretorio"),
                                             {ServerArg::value(QStringLiteral("X")), ServerArg::value({})});
    EXPECT_FALSE(set.ok);
    EXPECT_TRUE(set.error.startsWith(QStringLiteral("Falha no banco de dados ao executar SetDiretorio: ")))
        << set.error.toStdString();

    // The rest of the database still answers.
    EXPECT_TRUE(mConnection.call(QStringLiteral("GetParamGeral"), {ServerArg::value({})}).ok);
}

TEST_F(AppServerFaults, NoParameterRowGivesAnEmptyPacket)
{
    {
        DirectDatabase direct(mDatabasePath, QStringLiteral("faults-param"));
        direct.exec(QStringLiteral("DELETE FROM PARAMGERAL"));
    }
    const ServerReply reply = mConnection.call(QStringLiteral("GetParamGeral"), {ServerArg::value({})});
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    const PacketXml packet = PacketXml::parse(reply.payload);
    ASSERT_TRUE(packet.valid) << packet.error;
    // The packet still describes its one field although the table has no row left, so a client can
    // tell an empty result from a failure.
    ASSERT_EQ(packet.fields.size(), 1u);
    EXPECT_TRUE(packet.rows.empty());
}

TEST_F(AppServerFaults, StoppedServerIsAnErrorNamingTheAddress)
{
    // Makes sure the connection has been used while the server was up; the call after stop() then
    // tests an established client, and the fresh one further down a client that never connected.
    ASSERT_TRUE(mConnection.call(QStringLiteral("GetParamGeral"), {ServerArg::value({})}).ok);
    // Read before the stop, because the address expected in the errors is that of the server that
    // has gone.
    const int port = mServer->port();
    EXPECT_EQ(mServer->stop(), 0); // SIGTERM ends it cleanly

    const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
    const ServerReply reply = mConnection.call(QStringLiteral("GetParamGeral"), {ServerArg::value({})});
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.error.contains(address)) << reply.error.toStdString();

    // connect() reports the failure by throwing, although ThrowException was not set on this
    // object, while call() on the same object reports it in the reply. Both must name the address.
    TNetConnection fresh(serverName);
    fresh.setPort(port);
    try {
        fresh.connect();
        ADD_FAILURE() << "connected to a stopped server";
    } catch (const HostError &error) {
        EXPECT_TRUE(error.text().contains(address)) << error.what();
        EXPECT_TRUE(error.text().contains(QStringLiteral("Connection refused"))) << error.what();
    }
    const ServerReply viaCall = fresh.call(QStringLiteral("GetParamGeral"), {ServerArg::value({})});
    EXPECT_FALSE(viaCall.ok);
    EXPECT_TRUE(viaCall.error.contains(address)) << viaCall.error.toStdString();

    // Started again (on a new port): the same connection object works once pointed there.
    mServer->start();
    // Needed again after a restart: the connection still points at the old port until it is
    // attached.
    mServer->attach(mConnection);
    EXPECT_TRUE(mConnection.call(QStringLiteral("GetParamGeral"), {ServerArg::value({})}).ok);
}

TEST_F(AppServerFaults, LargePacketArrivesWhole)
{
    constexpr int lists = 30000;
    {
        DirectDatabase direct(mDatabasePath, QStringLiteral("faults-large"));
        direct.exec(QStringLiteral("BEGIN"));
        // Numbers the new lists from 1000 to 1000 + 30000 - 1 = 30999. The recursion adds one
        // while i is below that limit, so the limit itself is the last row.
        direct.exec(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1000 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "INSERT INTO PRELISTA (NRSEQPRELIST, DSPREVLIST, DTINIVALLIST, DTFINVALLIST, "
                           "DTCOMPPREV, CDOPERADOR, CDFILIAL) SELECT i, 'Lista ' || i, '2030-01-01', "
                           "'2030-01-31', NULL, 'MSOUZA', '0001' FROM n")
                .arg(1000 + lists - 1));
        direct.exec(QStringLiteral("COMMIT"));
    }
    // Asks for the single day 2030-01-10, which lies within the period of every inserted list. The
    // exact count below relies on the demo data having no list that matches this day.
    const ServerReply reply =
        mConnection.call(QStringLiteral("GetPesqLista"),
                         {ServerArg::value(QStringLiteral("T")), ServerArg::value(QStringLiteral("T")),
                          ServerArg::date(QDate(2030, 1, 10)), ServerArg::date(QDate(2030, 1, 10)),
                          ServerArg::value(QStringLiteral("T")), ServerArg::value(QStringLiteral("T"))});
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    const PacketXml packet = PacketXml::parse(reply.payload);
    ASSERT_TRUE(packet.valid) << packet.error;
    ASSERT_EQ(packet.rows.size(), size_t(lists));
    // The first and last rows are compared as well as the count, so a packet that is cut, or not
    // ordered by number, does not pass.
    EXPECT_EQ(packet.rows.front().at("NRSEQPRELIST"), "1000");
    EXPECT_EQ(packet.rows.back().at("NRSEQPRELIST"), std::to_string(1000 + lists - 1));
    EXPECT_EQ(packet.rows.back().at("DSPREVLIST"), "Lista " + std::to_string(1000 + lists - 1));
}

} // namespace
