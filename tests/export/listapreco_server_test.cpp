// GetListaPreco on the demo company database through a real application server: which
// collected prices each selection returns, and the packet the export reads.
#include "appserver/listapreco.h"
#include "platform/dataset/clientdataset.h"
#include "platform/net/netconnection.h"
#include "platform/sql/database.h"
#include "support/appserverprocess.h"
#include "support/backendserver.h"

#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>

using namespace xpl;
using xpl::test::AppServerProcess;
using xpl::test::Backend;
using xpl::test::backendName;
using xpl::test::BackendServers;

namespace {

// The demo company database on each backend, with a server over it, for the whole program; the
// calls only read.
BackendServers &demoServers()
{
    // A function-local static: the set is built on the first call and shared by the tests after
    // it, so a test that wrote to this data would change what the later ones read.
    static BackendServers servers(QStringLiteral("listapreco"), xpl::test::fillWithDemoData);
    return servers;
}

// Stops the servers while Qt's SQL plugins are still loaded.
// Texts at the edges of their fields' widths and a date stored with its time: the server reads
// the common values from SQLite's own bytes and the others the general way, with one result.
// Names longer than their 60-unit fields, a pair of UTF-16 units across the cut. SQLite keeps them
// whole; PostgreSQL's VARCHAR(60) holds 60 characters, so there the name ends with the pair.
const QString longProduct = QStringLiteral("Açúcar ") + QString(52, QLatin1Char('x')) +
                            QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("fim");
// 21 characters and 50 more make 71, all of one UTF-16 unit each, so the cut at 60 falls between
// whole characters, unlike the cut in longProduct.
const QString longSupplier = QStringLiteral("Cooperativa Agrícola ") + QString(50, QChar(0x00E3));
// 7 + 52 = 59 characters, and the pair is the 60th: it fills VARCHAR(60) exactly but takes 61
// UTF-16 units, so a cut at 60 units still splits the pair.
const QString pgLongProduct =
    QStringLiteral("Açúcar ") + QString(52, QLatin1Char('x')) + QString::fromUtf8("\xF0\x9F\x98\x80");
// 21 + 39 = 60 characters and 60 units: the longest name that fits the column, and one that a cut
// at 60 leaves whole.
const QString pgLongSupplier = QStringLiteral("Cooperativa Agrícola ") + QString(39, QChar(0x00E3));

bool onPostgres(const QSqlDatabase &db)
{
    return db.driverName() == QLatin1String("QPSQL");
}

// A second set of databases, apart from demoServers(), because its rows are changed after the
// fill; the expected names and counts of the demo tests would not hold on it.
BackendServers &storageServers()
{
    static BackendServers servers(QStringLiteral("liststorage"), [](QSqlDatabase &db) {
        xpl::test::fillWithDemoData(db);
        QSqlQuery query(db);
        const bool postgres = onPostgres(db);
        // Each pair is a statement and the value bound to its one placeholder. The product and
        // supplier changed here are the ones price 2 refers to, so a single reply row shows all
        // three edge cases.
        for (const auto &[sql, value] :
             {std::pair{"UPDATE PRODUTO SET NMPRODUTO = ? WHERE CDPRODUTO = '00001001'",
                        postgres ? pgLongProduct : longProduct},
              std::pair{"UPDATE FORNECEDOR SET NMRAZSOCFORN = ? WHERE CDFORNECED = 'F0003'",
                        postgres ? pgLongSupplier : longSupplier},
              std::pair{"UPDATE COLETAPRECO SET DTULTATU = ? WHERE NRCOLEPRECO = 2",
                        QStringLiteral("2026-11-05 10:00:00")}}) {
            // Throwing stops the fill at once; otherwise the tests would run on rows without the
            // edge values and fail far from the cause.
            if (!query.prepare(QLatin1String(sql)))
                throw std::runtime_error(query.lastError().text().toStdString());
            query.addBindValue(value);
            if (!query.exec())
                throw std::runtime_error(query.lastError().text().toStdString());
        }
    });
    return servers;
}

// GoogleTest runs an environment's TearDown after the last test, inside RUN_ALL_TESTS, which is
// earlier than the destruction of the function-local statics holding the servers.
class DemoServersStop : public testing::Environment
{
public:
    void TearDown() override
    {
        demoServers().stop();
        storageServers().stop();
    }
};
// Initialised before main, so the environment is registered by the time the tests start.
// GoogleTest takes ownership of the object and deletes it; the pointer must not be deleted here.
testing::Environment *const demoServersStop = testing::AddGlobalTestEnvironment(new DemoServersStop);

// The arguments a test varies, preset to all regions and buyers of branch 0001 in December 2026.
// Keys come quoted and separated by commas, as in 'SUD','SUL', and T stands for all. An empty text
// differs by field: for regions or buyers it selects nothing, while for lists it sets no limit.
// Null dates leave the period open.
struct Call
{
    QString regions = QStringLiteral("T");
    QString central = QStringLiteral("0001");
    QDate initial{2026, 12, 1};
    QDate final{2026, 12, 31};
    QString buyers = QStringLiteral("T");
    QString lists;
};

// Calls the method and loads the reply; the failure text when the call fails.
QString callOn(Backend backend, Call args, ClientDataSet &reply)
{
    // A fresh connection for each call, so nothing of one call's connection carries over to the
    // next.
    TNetConnection connection(QStringLiteral("Xpl04810.rdmExportaListaPr"));
    demoServers().get(backend).server().attach(connection);
    // The arguments are matched by position, so their order must follow the server method's. The
    // ones passed by ref are bound to this function's own copy of args, which keeps the caller's
    // Call unchanged whatever comes back.
    const ServerReply answer = connection.call(QStringLiteral("GetListaPreco"),
                                               {ServerArg::ref(args.regions), ServerArg::value(args.central),
                                                ServerArg::date(args.initial), ServerArg::date(args.final),
                                                ServerArg::value(QStringLiteral("2")),
                                                ServerArg::ref(args.buyers), ServerArg::ref(args.lists)});
    // On failure the reply is left as it was, without a packet loaded. An empty return text means
    // success, which is why the tests compare it with QString() before they read any row.
    if (!answer.ok)
        return answer.error;
    reply.loadFromPacket(answer.payload);
    return {};
}

class ListaPrecoServer : public testing::TestWithParam<Backend>
{
protected:
    // A skip in SetUp keeps the test body from running, so the tests of this fixture need no check
    // of their own before they call the server.
    void SetUp() override
    {
        if (!demoServers().get(GetParam()).available())
            GTEST_SKIP() << "XPL_TEST_PG not set";
    }
    QString call(Call args, ClientDataSet &reply) { return callOn(GetParam(), std::move(args), reply); }
};

// One selection and what it must return. The counts are of reply rows, not of prices: a price
// valid in two regions comes twice. For BuyerOpenPeriod, lists 8 and 10 give 12 + 10 rows and list
// 7 gives 14 in each of NDE and COE, so 12 + 10 + 28 = 50; the rejected ones are 2 + 3 + 2 * 2 =
// 9.
struct SelectionCase
{
    const char *name;
    const char *regions;
    const char *central;
    QDate initial;
    QDate final;
    const char *buyers;
    const char *lists;
    int rows;     // reply rows
    int rejected; // rows with stErroFormPgto "1"
    // The distinct regions of the reply, sorted and joined by commas; empty when there are no
    // rows.
    const char *regionsSeen;
};

// Demo data: list 1 (34 prices; SUD, SUL from 05/12), 8 (12; SUD), 10 (10; SUL), 7 (14; NDE, COE,
// January) belong to branch 0001; LFERREIRA buys lists 7, 8 and 10. Rejected: list 1 has
// 4 prices with unmapped terms, 8 has 2, 10 has 3, 7 has 2.
const SelectionCase selectionCases[] = {
    {"OneListAllRegions", "T", "0001", {2026, 12, 1}, {2026, 12, 31}, "T", "'8'", 12, 2, "SUD"},
    {"TwoLists", "T", "0001", {2026, 12, 1}, {2026, 12, 31}, "T", "'8','10'", 22, 5, "SUD,SUL"},
    {"RegionOfTheList", "'SUL'", "0001", {2026, 12, 1}, {2026, 12, 31}, "T", "'1'", 34, 4, "SUL"},
    {"RegionValidityStartsLater", "'SUL'", "0001", {2026, 12, 1}, {2026, 12, 3}, "T", "'1'", 0, 0, ""},
    {"BothRegionsOfTheList", "'SUD','SUL'", "0001", {2026, 12, 1}, {2026, 12, 3}, "T", "'1'", 34, 4, "SUD"},
    {"BuyerInDecember", "T", "0001", {2026, 12, 1}, {2026, 12, 31}, "'LFERREIRA'", "", 22, 5, "SUD,SUL"},
    {"BuyerOpenPeriod", "T", "0001", {}, {}, "'LFERREIRA'", "T", 50, 9, "COE,NDE,SUD,SUL"},
    {"BuyerWithoutListsInPeriod", "T", "0001", {2026, 11, 1}, {2026, 11, 30}, "'LFERREIRA'", "", 0, 0, ""},
    {"NoRegionPicked", "", "0001", {2026, 12, 1}, {2026, 12, 31}, "T", "", 0, 0, ""},
    {"NoBuyerPicked", "T", "0001", {2026, 12, 1}, {2026, 12, 31}, "", "", 0, 0, ""},
    {"BranchOwningNoList", "T", "0002", {2026, 12, 1}, {2026, 12, 31}, "T", "", 0, 0, ""},
    {"NoCentralBranch", "T", "", {2026, 12, 1}, {2026, 12, 31}, "T", "", 0, 0, ""},
    {"RegionWithoutLists", "'NTE'", "0001", {}, {}, "T", "", 0, 0, ""},
};

// Takes the backend and the case together, so each of the 13 selections runs, and is reported,
// once per backend. This class has no SetUp check, so the test itself must skip a backend that is
// not available.
class ListaPrecoSelection : public testing::TestWithParam<std::tuple<Backend, SelectionCase>>
{
};

TEST_P(ListaPrecoSelection, ReturnsThePricesOfTheSelection)
{
    const auto &[backend, c] = GetParam();
    if (!demoServers().get(backend).available())
        GTEST_SKIP() << "XPL_TEST_PG not set";
    ClientDataSet reply(QStringLiteral("cdsListaPreco"));
    Call args;
    args.regions = QString::fromUtf8(c.regions);
    args.central = QString::fromUtf8(c.central);
    args.initial = c.initial;
    args.final = c.final;
    args.buyers = QString::fromUtf8(c.buyers);
    args.lists = QString::fromUtf8(c.lists);
    ASSERT_EQ(callOn(backend, args, reply), QString());
    EXPECT_EQ(reply.recordCount(), c.rows);
    int rejected = 0;
    QSet<QString> regions;
    QSet<QString> keys;
    // Field positions are looked up once, before the loop, since they are the same for all rows of
    // a reply.
    const int flag = reply.fieldIndex(QStringLiteral("stErroFormPgto"));
    const int region = reply.fieldIndex(QStringLiteral("REGIONAL"));
    const int number = reply.fieldIndex(QStringLiteral("NRCOLEPRECO"));
    for (reply.first(); !reply.eof(); reply.next()) {
        const QString flagText = reply.valueAsString(flag);
        EXPECT_TRUE(flagText == QLatin1String("0") || flagText == QLatin1String("1"))
            << flagText.toStdString();
        // The comparison counts as 1 or 0. Any flag other than these two texts has already failed
        // above, so it cannot pass unnoticed as a row that is not rejected.
        rejected += flagText == QLatin1String("1");
        regions.insert(reply.valueAsString(region));
        // Number and region together identify a row, for example 2/SUL. The set drops repeated
        // keys, so its size falls below the row count as soon as one price comes twice for the
        // same region.
        keys.insert(reply.valueAsString(number) + QLatin1Char('/') + reply.valueAsString(region));
    }
    EXPECT_EQ(rejected, c.rejected);
    EXPECT_EQ(keys.size(), c.rows) << "a price appears once per region";
    QStringList seen(regions.begin(), regions.end());
    // A QSet has no fixed order, so the names are sorted before they are compared with the
    // expected text.
    seen.sort();
    EXPECT_EQ(seen.join(QLatin1Char(',')).toStdString(), c.regionsSeen);
}

INSTANTIATE_TEST_SUITE_P(Demo, ListaPrecoSelection,
                         testing::Combine(testing::Values(Backend::Sqlite, Backend::Postgres),
                                          testing::ValuesIn(selectionCases)),
                         [](const auto &info) {
                             // GoogleTest wants unique test names of letters, digits and
                             // underscores, so the name of a selection case must keep to these
                             // characters.
                             return backendName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

// PostgreSQL's reply is SQLite's, row for row and field for field, both when the database joins
// the products and suppliers (a small reply) and when the server does (a large one).
TEST(ListaPrecoJoins, PostgresRepliesAsSqliteWhoeverJoins)
{
    if (!demoServers().get(Backend::Postgres).available())
        GTEST_SKIP() << "XPL_TEST_PG not set";
    // Must follow the demo data: the row count at which the server takes over the join is this
    // number times listaPrecoPricesPerReference, so a wrong count here would misplace the limit.
    constexpr int demoReferences = 30 + 10; // products and suppliers of the demo data
    const struct
    {
        const char *name;
        const char *regions;
        const char *lists;
        bool serverJoins;
    } cases[] = {{"every list", "T", "", true}, {"one list of one region", "'SUL'", "'1'", false}};
    for (const auto &c : cases) {
        Call args;
        args.regions = QString::fromUtf8(c.regions);
        args.lists = QString::fromUtf8(c.lists);
        ClientDataSet lite(QStringLiteral("cdsListaPreco"));
        ClientDataSet pg(QStringLiteral("cdsListaPreco"));
        ASSERT_EQ(callOn(Backend::Sqlite, args, lite), QString()) << c.name;
        ASSERT_EQ(callOn(Backend::Postgres, args, pg), QString()) << c.name;
        // Checks the test's own premise: the row count must fall on the expected side of the
        // limit. If the demo data or the limit changed, both cases could otherwise end up testing
        // the same join without anyone noticing.
        ASSERT_EQ(lite.recordCount() >= listaPrecoPricesPerReference * demoReferences, c.serverJoins)
            << c.name << ": " << lite.recordCount() << " rows";
        // The loop below stops at the end of the SQLite reply alone, so equal counts are needed
        // for it to cover the PostgreSQL reply completely.
        ASSERT_EQ(pg.recordCount(), lite.recordCount()) << c.name;
        const int fields = int(lite.fieldDefs().size());
        ASSERT_EQ(int(pg.fieldDefs().size()), fields);
        int row = 0;
        // Both replies advance in step and are compared by position, so a different row order
        // fails as well as a different value.
        for (lite.first(), pg.first(); !lite.eof(); lite.next(), pg.next(), ++row)
            for (int field = 0; field < fields; ++field)
                ASSERT_EQ(pg.valueAsString(field), lite.valueAsString(field))
                    << c.name << ", row " << row << ", field " << field;
    }
}

TEST_P(ListaPrecoServer, RowCarriesTheExchangeFieldsWithTheirTypes)
{
    ClientDataSet reply(QStringLiteral("cdsListaPreco"));
    Call args;
    args.regions = QStringLiteral("'SUL'");
    args.lists = QStringLiteral("'1'");
    ASSERT_EQ(call(args, reply), QString());

    const QList<FieldDef> defs = reply.fieldDefs();
    QHash<QString, FieldType> types;
    for (const FieldDef &def : defs)
        types.insert(def.name, def.type);
    for (const char *name : {"IVALIDAD", "VALIDADE", "DTULTATU"})
        EXPECT_EQ(types.value(QLatin1String(name)), FieldType::Date) << name;
    for (const char *name : {"PRECUNIT", "PRECECON", "PERCICMS", "PERCREDU", "PERCIPI", "PERCDESC"})
        EXPECT_EQ(types.value(QLatin1String(name)), FieldType::Float) << name;

    // Price 2 of list 1: supplier F0003, terms 0003 and 0004 (DOS 036 and 039), no second brand code.
    bool found = false;
    // The price is searched for by its number, so the test does not depend on the order of the
    // rows. The found flag makes a reply without price 2 fail instead of passing with nothing
    // compared.
    for (reply.first(); !reply.eof(); reply.next()) {
        if (reply.fieldAsString(QStringLiteral("NRCOLEPRECO")) != QLatin1String("2"))
            continue;
        found = true;
        // Values as the data set turns them into text: dates as day/month/year, numbers without
        // trailing zeros. IVALIDAD is the day the list becomes valid in SUL. The two payment terms
        // fill the first two CNDPGTO fields, the ones checked after them are empty, and since both
        // terms have a DOS code the error flag is 0.
        const std::pair<const char *, const char *> expected[] = {
            {"CODIGENE", "00001001"},
            {"CODIMARC", "M56011"},
            {"COD2MARC", ""},
            {"PESSOAFJ", "J"},
            {"CGCFORNE", "34567890000130"},
            {"REGIONAL", "SUL"},
            {"IVALIDAD", "05/12/2026"},
            {"VALIDADE", "31/12/2026"},
            {"PRECUNIT", "36.6368"},
            {"PRECECON", "35.8578"},
            {"PERCICMS", "7"},
            {"PERCREDU", "61.11"},
            {"PERCIPI", "0"},
            {"PERCDESC", "1.5"},
            {"TIPOFRET", "C"},
            {"DTULTATU", "05/11/2026"},
            {"CNDPGTO1", "036"},
            {"CNDPGTO2", "039"},
            {"CNDPGTO3", ""},
            {"CNDPGTO6", ""},
            {"stErroFormPgto", "0"},
            {"NMPRODUTO", "Açúcar Cristal 5kg"},
            {"NMRAZSOCFORN", "Cooperativa Agrícola do Paraná"},
        };
        for (const auto &[name, value] : expected)
            EXPECT_EQ(reply.fieldAsString(QLatin1String(name)), QString::fromUtf8(value)) << name;
    }
    EXPECT_TRUE(found);
}

class ListaPrecoStorage : public testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        if (!storageServers().get(GetParam()).available())
            GTEST_SKIP() << "XPL_TEST_PG not set";
    }
};

TEST_P(ListaPrecoStorage, TextsCutAtTheirWidthAndDatesWithTimeComeAsTheDataSetReadsThem)
{
    const bool postgres = GetParam() == Backend::Postgres;
    // The call is written out because callOn always goes to the demo servers, whose rows lack the
    // edge values.
    TNetConnection connection(QStringLiteral("Xpl04810.rdmExportaListaPr"));
    storageServers().get(GetParam()).server().attach(connection);
    QString regions = QStringLiteral("'SUL'");
    QString buyers = QStringLiteral("T");
    QString lists = QStringLiteral("'1'");
    const ServerReply answer = connection.call(
        QStringLiteral("GetListaPreco"),
        {ServerArg::ref(regions), ServerArg::value(QStringLiteral("0001")),
         ServerArg::date(QDate(2026, 12, 1)), ServerArg::date(QDate(2026, 12, 31)),
         ServerArg::value(QStringLiteral("2")), ServerArg::ref(buyers), ServerArg::ref(lists)});
    ASSERT_TRUE(answer.ok) << answer.error.toStdString();
    ClientDataSet reply(QStringLiteral("cdsListaPreco"));
    reply.loadFromPacket(answer.payload);
    // What the data set reads from the column's value cut to the width, through UTF-8.
    const auto cut = [](const QString &text) {
        // Counts UTF-16 units, not characters. For the product, the first 60 units are 59
        // characters and half of the pair; half a pair has no valid UTF-8 form, so the round trip
        // changes it, and the expected text must go through the same conversion. The supplier's
        // name has no pairs, so it is simply shortened from 71 units to 60, or kept whole on
        // PostgreSQL.
        return QString::fromUtf8(QStringView(text).left(60).toUtf8());
    };
    bool found = false;
    for (reply.first(); !reply.eof(); reply.next()) {
        if (reply.fieldAsString(QStringLiteral("NRCOLEPRECO")) != QLatin1String("2"))
            continue;
        found = true;
        EXPECT_EQ(reply.fieldAsString(QStringLiteral("NMPRODUTO")),
                  cut(postgres ? pgLongProduct : longProduct)); // half a pair at the cut
        EXPECT_EQ(reply.fieldAsString(QStringLiteral("NMRAZSOCFORN")),
                  cut(postgres ? pgLongSupplier : longSupplier));
        // The row was stored as 2026-11-05 10:00:00; the time is dropped and the day stays the
        // same.
        EXPECT_EQ(reply.fieldAsString(QStringLiteral("DTULTATU")), QStringLiteral("05/11/2026"));
        EXPECT_EQ(reply.fieldAsString(QStringLiteral("CODIGENE")), QStringLiteral("00001001"));
        EXPECT_EQ(reply.fieldAsString(QStringLiteral("PRECUNIT")), QStringLiteral("36.6368"));
    }
    EXPECT_TRUE(found);
}

INSTANTIATE_TEST_SUITE_P(Backends, ListaPrecoStorage, testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto &info) { return backendName(info.param); });

TEST_P(ListaPrecoServer, BadKeyListsAreRefusedWithTheirReason)
{
    // Each case spoils one argument and leaves the others valid, so the message must be about that
    // one: a key without quotes, a quote left open, a comma with no key after it, and a
    // well-quoted key that is not a number.
    const struct
    {
        const char *regions;
        const char *buyers;
        const char *lists;
        const char *inMessage;
    } cases[] = {
        {"SUD", "T", "", "regiões"},
        {"T", "'MSOUZA", "", "compradores"},
        {"T", "T", "'1',", "listas de preços"},
        {"T", "T", "'1 or 1=1'", "não é um número de lista"},
    };
    for (const auto &c : cases) {
        ClientDataSet reply(QStringLiteral("cdsListaPreco"));
        Call args;
        args.regions = QString::fromUtf8(c.regions);
        args.buyers = QString::fromUtf8(c.buyers);
        args.lists = QString::fromUtf8(c.lists);
        const QString error = call(args, reply);
        // Looks for a part of the message, so its other words may change. A call that was accepted
        // returns an empty text and fails here too.
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.inMessage))) << error.toStdString();
    }
}

TEST_P(ListaPrecoServer, KeysTravelAsDataNotAsSql)
{
    // A quote inside a key is part of the key; it matches nothing and breaks nothing.
    ClientDataSet reply(QStringLiteral("cdsListaPreco"));
    Call args;
    // Inside the quotes a doubled quote stands for one, so this is a single region key: SUD' OR
    // '1'='1. The central branch below is passed as a plain value, without list quoting, so its
    // quotes are single.
    args.regions = QStringLiteral("'SUD'' OR ''1''=''1'");
    args.central = QStringLiteral("0001' OR '1'='1");
    ASSERT_EQ(call(args, reply), QString());
    // Were either text pasted into the statement, its OR could make the condition true and bring
    // rows, or the quotes could make the call fail; no error and no rows shows that both were
    // compared as keys.
    EXPECT_EQ(reply.recordCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, ListaPrecoServer, testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto &info) { return backendName(info.param); });

} // namespace
