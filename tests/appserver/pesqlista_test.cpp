// GetPesqLista over a small inline set of price lists: which lists each period, region and
// buyer selection returns, and the packet the client receives.
#include "packetxml.h"
#include "platform/net/netconnection.h"
#include "platform/sql/database.h"
#include "support/appserverprocess.h"
#include "support/backendserver.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <tuple>

using namespace xpl;
using xpl::test::AppServerProcess;
using xpl::test::Backend;
using xpl::test::backendName;
using xpl::test::BackendServers;
using xpl::test::PacketXml;
using xpl::test::runStatements;

namespace {

// Lists 1..5 and 10 (10 sorts after 5 only when ordered as numbers), regions SUD/SUL/NDE,
// buyers ANA, BIA, CAIO and O'NEIL (a quote inside a key). List 5 has no region. List 1 is
// valid in SUL only from 05/12 (the region's own validity).
const char *const fixture[] = {
    "INSERT INTO REGIAO (CDREGIAO, NMREGIAO) VALUES ('SUD', 'Sudeste'), ('SUL', 'Sul'), ('NDE', 'Nordeste')",
    "INSERT INTO FILIAL (CDFILIAL, NMFILIAL, CDREGIAO, CDFILCENTCMP) VALUES ('0001', 'Central', 'SUD', NULL)",
    "INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR) VALUES ('ANA', 'Ana Souza'), ('BIA', 'Beatriz Lima'), "
    "('CAIO', 'Caio Araújo'), ('O''NEIL', 'Pat O''Neil')",
    "INSERT INTO COMPRADOR (CDOPERADOR) VALUES ('ANA'), ('BIA'), ('CAIO'), ('O''NEIL')",
    "INSERT INTO PRELISTA (NRSEQPRELIST, DSPREVLIST, DTINIVALLIST, DTFINVALLIST, DTCOMPPREV, CDOPERADOR, "
    "CDFILIAL) "
    "VALUES (1, 'Dezembro', '2026-12-01', '2026-12-31', '2026-11-27 16:40:05', 'ANA', '0001'), "
    "(2, 'Novembro', '2026-11-01', '2026-11-30', NULL, 'ANA', '0001'), "
    "(3, 'Janeiro', '2027-01-01', '2027-01-31', '2026-12-20 08:00:00', 'BIA', '0001'), "
    "(4, 'Meados', '2026-11-15', '2026-12-15', NULL, 'O''NEIL', '0001'), "
    "(5, 'Natal sem região', '2026-12-10', '2026-12-20', NULL, 'BIA', '0001'), "
    "(10, 'Dezembro Caio', '2026-12-01', '2026-12-31', NULL, 'CAIO', '0001')",
    "INSERT INTO PRELISTAREGIAO (NRSEQPRELIST, CDREGIAO, DTINIVALREG, DTFINVALREG) VALUES "
    "(1, 'SUD', NULL, NULL), (1, 'SUL', '2026-12-05', '2026-12-31'), (2, 'SUD', NULL, NULL), "
    "(3, 'SUL', NULL, NULL), (4, 'NDE', NULL, NULL), (10, 'SUD', NULL, NULL)",
};

// The fixture database on each backend, with a server over it, for the whole program.
BackendServers &listsServers()
{
    // A function-local static: the servers are built on the first call and then shared by the
    // tests here. A test that writes to the database must therefore leave the price lists as they
    // were, since others count on exactly these six.
    static BackendServers servers(QStringLiteral("pesqlista"), [](QSqlDatabase &db) {
        QStringList statements;
        // The statements hold accented text such as "Araújo", so they are decoded as UTF-8 rather
        // than Latin-1.
        for (const char *sql : fixture)
            statements << QString::fromUtf8(sql);
        runStatements(db, statements);
    });
    return servers;
}

// Stops the servers while Qt's SQL plugins are still loaded.
class ListsServersStop : public testing::Environment
{
public:
    // Google Test runs this after the last test but before static objects are destroyed. Leaving
    // it to the destructor of the static in listsServers would be too late for the plugins.
    void TearDown() override { listsServers().stop(); }
};
// The variable exists for its initializer, which registers the environment before main runs the
// tests. Google Test takes ownership of the object, so nothing here deletes it.
testing::Environment *const listsServersStop = testing::AddGlobalTestEnvironment(new ListsServersStop);

// Makes one GetPesqLista call over a new connection, which must be attached to the chosen
// backend's server before the call. The strings are taken by value, so the ref arguments refer to
// locals of this function and not to the caller's data.
ServerReply searchOn(Backend backend, QString regions, QString regionFlag, QDate initial, QDate final,
                     QString buyers, QString buyerFlag)
{
    TNetConnection c(QStringLiteral("Xpl04810.rdmExportaListaPr"));
    listsServers().get(backend).server().attach(c);
    return c.call(QStringLiteral("GetPesqLista"),
                  {ServerArg::ref(regions), ServerArg::ref(regionFlag), ServerArg::date(initial),
                   ServerArg::date(final), ServerArg::ref(buyers), ServerArg::ref(buyerFlag)});
}

// Base for tests that run once per backend with hand-written arguments; the table of selections
// uses PesqListaFilter instead.
class PesqListaBackend : public testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        // A skip raised in SetUp also keeps the test body from running, so the tests built on this
        // class need no check of their own.
        if (!listsServers().get(GetParam()).available())
            GTEST_SKIP() << "XPL_TEST_PG not set";
    }
    ServerReply search(QString regions, QString regionFlag, QDate initial, QDate final, QString buyers,
                       QString buyerFlag)
    {
        return searchOn(GetParam(), regions, regionFlag, initial, final, buyers, buyerFlag);
    }
};

// One selection and the lists it must return. In the cases below, flag "T" takes everything
// whatever the list says, while "N" goes by the list, where an empty list selects nothing and a
// bare T still means all. A list holds quoted keys separated by commas, with a quote inside a key
// doubled. A default QDate leaves that end of the period open.
struct Filter
{
    const char *name;
    const char *regions;
    const char *regionFlag;
    QDate initial;
    QDate final;
    const char *buyers;
    const char *buyerFlag;
    std::vector<std::optional<std::string>> lists; // NRSEQPRELIST in reply order
};

// These must stay above the filters table: objects in one source file are initialized in order of
// definition, and the table copies these dates.
const QDate dec1(2026, 12, 1), dec31(2026, 12, 31), nov1(2026, 11, 1), nov30(2026, 11, 30), jan1(2027, 1, 1);
using L = std::vector<std::optional<std::string>>;

// A list matches when it starts no later than the final date and ends no earlier than the initial
// one. List 4 (15/11 to 15/12) thus appears in both November and December. PeriodReversed follows
// the same rule without swapping the dates: only lists 1 and 10 start by 01/12 and end on or after
// 31/12. For 01/12 to 03/12, list 1 is absent under SUL, whose validity starts on 05/12, but
// present under SUD, which has no dates of its own and uses the list's.
const Filter filters[] = {
    Filter{"AllInDecember", "", "T", dec1, dec31, "", "T", L{"1", "4", "5", "10"}},
    Filter{"AllInNovember", "", "T", nov1, nov30, "", "T", L{"2", "4"}},
    Filter{"LastDayCounts", "", "T", nov30, nov30, "", "T", L{"2", "4"}},
    Filter{"FirstDayCounts", "", "T", jan1, jan1, "", "T", L{"3"}},
    Filter{"WholeYears", "", "T", QDate(2026, 1, 1), QDate(2027, 12, 31), "", "T",
           L{"1", "2", "3", "4", "5", "10"}},
    Filter{"OpenPeriod", "", "T", QDate(), QDate(), "", "T", L{"1", "2", "3", "4", "5", "10"}},
    Filter{"PeriodReversed", "", "T", dec31, dec1, "", "T", L{"1", "10"}},
    Filter{"EmptyPeriodBetweenLists", "", "T", QDate(2027, 2, 1), QDate(2027, 2, 28), "", "T", L{}},
    Filter{"OneRegion", "'SUD'", "N", dec1, dec31, "", "T", L{"1", "10"}},
    Filter{"TwoRegionsWithBlanks", " 'SUL' , 'NDE' ", "N", dec1, dec31, "", "T", L{"1", "4"}},
    Filter{"RegionListIsTheAllMarker", "T", "N", dec1, dec31, "", "T", L{"1", "4", "5", "10"}},
    Filter{"FlagWinsOverList", "'NDE'", "T", dec1, dec31, "", "T", L{"1", "4", "5", "10"}},
    Filter{"NoRegionSelected", "", "N", dec1, dec31, "", "T", L{}},
    Filter{"UnknownRegion", "'XYZ'", "N", dec1, dec31, "", "T", L{}},
    Filter{"OneBuyer", "", "T", dec1, dec31, "'ANA'", "N", L{"1"}},
    Filter{"QuoteInsideKey", "", "T", dec1, dec31, "'O''NEIL'", "N", L{"4"}},
    Filter{"QuotedInjectionIsJustAKey", "", "T", dec1, dec31, "'x'' OR ''1''=''1'", "N", L{}},
    Filter{"NoBuyerSelected", "", "T", dec1, dec31, "", "N", L{}},
    Filter{"RegionAndBuyers", "'SUD'", "N", dec1, dec31, "'CAIO','BIA'", "N", L{"10"}},
    // The region's own validity rules where it is set, as in the export.
    Filter{"RegionValidityBeforeItStarts", "'SUL'", "N", dec1, QDate(2026, 12, 3), "", "T", L{}},
    Filter{"RegionValidityOnItsFirstDay", "'SUL'", "N", dec1, QDate(2026, 12, 5), "", "T", L{"1"}},
    Filter{"OtherRegionByTheListsPeriod", "'SUD'", "N", dec1, QDate(2026, 12, 3), "", "T", L{"1", "10"}},
    Filter{"AnyRegionValidWillDo", "", "T", dec1, QDate(2026, 12, 3), "", "T", L{"1", "4", "10"}},
};

// Pairs a backend with a filter. It has no SetUp, so the test body does the availability check
// itself.
class PesqListaFilter : public testing::TestWithParam<std::tuple<Backend, Filter>>
{
};

TEST_P(PesqListaFilter, ReturnsTheMatchingLists)
{
    const auto &[backend, filter] = GetParam();
    if (!listsServers().get(backend).available())
        GTEST_SKIP() << "XPL_TEST_PG not set";
    const ServerReply reply = searchOn(backend, QString::fromUtf8(filter.regions),
                                       QString::fromUtf8(filter.regionFlag), filter.initial, filter.final,
                                       QString::fromUtf8(filter.buyers), QString::fromUtf8(filter.buyerFlag));
    // Checked before parsing so that a refused call shows the server's own message instead of an
    // XML error.
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    const PacketXml packet = PacketXml::parse(reply.payload);
    ASSERT_TRUE(packet.valid) << packet.error;
    // Comparing whole vectors checks order and repetition as well as membership. In AllInDecember,
    // list 1 matches through both SUD and SUL, and returning it once per region would fail here.
    EXPECT_EQ(packet.column("NRSEQPRELIST"), filter.lists);
}

// Every filter runs on both backends, so the two databases must agree on matching and on order.
INSTANTIATE_TEST_SUITE_P(Cases, PesqListaFilter,
                         testing::Combine(testing::Values(Backend::Sqlite, Backend::Postgres),
                                          testing::ValuesIn(filters)),
                         [](const testing::TestParamInfo<std::tuple<Backend, Filter>> &info) {
                             // The name becomes part of the test name, so it may hold only
                             // letters, digits and underscores and must be unique within the
                             // table.
                             return backendName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

TEST_P(PesqListaBackend, PacketHasTheListColumnsInOrder)
{
    // Selects lists 1 and 10. List 2 is also in SUD but ended on 30/11, list 4 belongs to NDE and
    // list 5 has no region.
    const ServerReply reply = search(QStringLiteral("'SUD'"), QStringLiteral("N"), dec1, dec31,
                                     QStringLiteral("T"), QStringLiteral("T"));
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    const PacketXml packet = PacketXml::parse(reply.payload);
    ASSERT_TRUE(packet.valid) << packet.error;

    // Order matters, because the loop below compares position by position. The datetime fields
    // expect an empty width, which is how the parser reports a missing attribute.
    const std::vector<PacketXml::Field> expected = {
        {"IDMARCADO", "string", "1"},     {"NRSEQPRELIST", "string", "10"}, {"DSPREVLIST", "string", "50"},
        {"DTINIVALLIST", "datetime", ""}, {"DTFINVALLIST", "datetime", ""}, {"DTCOMPPREV", "datetime", ""},
        {"CDOPERADOR", "string", "12"},   {"NMOPERADOR", "string", "40"}};
    // A fatal check, because the loop indexes packet.fields by the expected size and would read
    // past the end of a shorter packet.
    ASSERT_EQ(packet.fields.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(packet.fields[i].name, expected[i].name) << i;
        EXPECT_EQ(packet.fields[i].type, expected[i].type) << i;
        EXPECT_EQ(packet.fields[i].width, expected[i].width) << i;
    }

    // Also fatal, as rows 0 and 1 are indexed next.
    ASSERT_EQ(packet.rows.size(), 2u);
    // A null column has no key in the row, so at() throws and fails the test if one of these
    // values is missing.
    const PacketXml::Row first = packet.rows[0];
    EXPECT_EQ(first.at("IDMARCADO"), "N");
    EXPECT_EQ(first.at("NRSEQPRELIST"), "1");
    EXPECT_EQ(first.at("DSPREVLIST"), "Dezembro");
    // The fixture gives only a date here, and the packet adds midnight; DTCOMPPREV below keeps its
    // time of day.
    EXPECT_EQ(first.at("DTINIVALLIST"), "2026-12-01T00:00:00");
    EXPECT_EQ(first.at("DTFINVALLIST"), "2026-12-31T00:00:00");
    EXPECT_EQ(first.at("DTCOMPPREV"), "2026-11-27T16:40:05");
    EXPECT_EQ(first.at("CDOPERADOR"), "ANA");
    EXPECT_EQ(first.at("NMOPERADOR"), "Ana Souza");
    const PacketXml::Row second = packet.rows[1];
    EXPECT_EQ(second.at("NRSEQPRELIST"), "10");
    EXPECT_EQ(second.count("DTCOMPPREV"), 0u); // NULL stays null
    // Both sides are UTF-8 bytes, so this also shows that the accent survives the database and the
    // packet.
    EXPECT_EQ(second.at("NMOPERADOR"), "Caio Araújo");
}

TEST_P(PesqListaBackend, MalformedSelectionsAreRefusedWithTheReason)
{
    // In order: a key without quotes, an unclosed quote, a trailing comma, two keys without a
    // comma between them, and SQL text after a closed key.
    const char *lists[] = {"SUD", "'SUD", "'SUD',", "'SUD' 'SUL'", "'SUD');DROP TABLE PRELISTA;--"};
    for (const char *list : lists) {
        // The flag is "N" so that the list counts, and the buyers stay at "T" so that the regions
        // are the only thing to refuse. The second call swaps the roles.
        const ServerReply regions = search(QString::fromUtf8(list), QStringLiteral("N"), dec1, dec31,
                                           QStringLiteral("T"), QStringLiteral("T"));
        EXPECT_FALSE(regions.ok) << list;
        // The message must name the list at fault, which proves that each argument is checked and
        // reported on its own.
        EXPECT_TRUE(regions.error.contains(QStringLiteral("lista de regiões")))
            << regions.error.toStdString();
        const ServerReply buyers = search(QStringLiteral("T"), QStringLiteral("T"), dec1, dec31,
                                          QString::fromUtf8(list), QStringLiteral("N"));
        EXPECT_FALSE(buyers.ok) << list;
        EXPECT_TRUE(buyers.error.contains(QStringLiteral("lista de compradores")))
            << buyers.error.toStdString();
    }
    // Nothing was run: the lists are all still there.
    const ServerReply all = search(QStringLiteral("T"), QStringLiteral("T"), QDate(), QDate(),
                                   QStringLiteral("T"), QStringLiteral("T"));
    ASSERT_TRUE(all.ok) << all.error.toStdString();
    // With no region, buyer or period limit the reply holds all six lists of the fixture,
    // including list 5, which has no region.
    EXPECT_EQ(PacketXml::parse(all.payload).rows.size(), 6u);
}

// Sets a folder twice for the same key and reads it back. The second value must overwrite the
// first, as an added row would make the column two entries long.
TEST_P(PesqListaBackend, FoldersAreReplacedInPlace)
{
    TNetConnection c(QStringLiteral("Xpl04810.rdmExportaListaPr"));
    listsServers().get(GetParam()).server().attach(c);
    for (const char *folder : {"/primeira", "/segunda/pasta"}) {
        const ServerReply set =
            c.call(QStringLiteral("SetDiretorio"),
                   {ServerArg::value(QStringLiteral("XPL04810")), ServerArg::value(QLatin1String(folder))});
        // Fatal, since a failed write would make the reading below meaningless.
        ASSERT_TRUE(set.ok) << set.error.toStdString();
    }
    const ServerReply get =
        c.call(QStringLiteral("GetDiretorios"), {ServerArg::value(QStringLiteral("XPL04810"))});
    ASSERT_TRUE(get.ok) << get.error.toStdString();
    EXPECT_EQ(PacketXml::parse(get.payload).column("DSDIRETORIO"), (L{"/segunda/pasta"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, PesqListaBackend, testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const testing::TestParamInfo<Backend> &info) { return backendName(info.param); });

} // namespace
