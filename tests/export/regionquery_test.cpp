// The regional export's region query on the demo database, on SQLite and (with XPL_TEST_PG) on
// PostgreSQL: a picked code is found as a whole key of the key list.
#include "engine/export/regionalexport.h"
#include "platform/contract/keylist.h"
#include "platform/sql/adoibquery.h"
#include "support/testdatabase.h"

#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace xpl;
using xpl::test::Backend;

namespace {

// Each test runs once per backend and builds its own database in SetUp, so the rows added there
// never reach another test. The demo database already holds region codes, and SetUp adds two
// awkward ones to them.
class RegionQueryTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        mDb = std::make_unique<test::TestDatabase>(GetParam(), QStringLiteral("regionquery"));
        // A skip or a failed ASSERT in SetUp also keeps the test body from running, so the body
        // can rely on an open, filled database.
        if (!mDb->available())
            GTEST_SKIP() << "XPL_TEST_PG not set: PostgreSQL not tested";
        // A code inside another one, and one holding a quote.
        for (const char *sql :
             {"INSERT INTO REGIAO (CDREGIAO, NMREGIAO) VALUES ('SU', 'Sul curto'), ('O''N', 'Oeste-Norte')",
              "INSERT INTO FILIAL (CDFILIAL, NMFILIAL, CDREGIAO) VALUES ('0091', 'Curta', 'SU'), "
              "('0092', 'Apóstrofo', 'O''N')"}) {
            // The statements are decoded as UTF-8 because one of the names carries an accent. The
            // doubled quote is SQL escaping, so the stored code is O'N.
            QSqlQuery query(mDb->db());
            ASSERT_TRUE(query.exec(QString::fromUtf8(sql))) << query.lastError().text().toStdString();
        }
    }

    std::unique_ptr<test::TestDatabase> mDb;
};

TEST_P(RegionQueryTest, FindsPickedCodesAsWholeKeys)
{
    // Written in sorted order, because the codes found are sorted before they are joined and
    // compared.
    const QString all = QStringLiteral("COE NDE NTE O'N SU SUD SUL");
    const struct
    {
        QStringList picked; // written as the lookup writes them
        // Bound to P_TCDREGIAO. With no code picked, "T" returns every region and an empty marker
        // returns none.
        const char *allMarker;
        QString expected;
    } cases[] = {
        {{QStringLiteral("SUL")}, "", QStringLiteral("SUL")},
        {{QStringLiteral("SU")}, "", QStringLiteral("SU")},
        {{QStringLiteral("S")}, "", QString()},
        {{QStringLiteral("UL")}, "", QString()},
        {{QStringLiteral("SUL"), QStringLiteral("NDE")}, "", QStringLiteral("NDE SUL")},
        {{QStringLiteral("O'N")}, "", QStringLiteral("O'N")},
        {{QStringLiteral("O'N"), QStringLiteral("SU")}, "", QStringLiteral("O'N SU")},
        {{QStringLiteral("XYZ")}, "", QString()},
        {{}, "", QString()},
        {{}, "T", all},
    };
    TADOIBQuery query(QStringLiteral("qryRegiao_Lista"), mDb->connectionName());
    declareRegionListQuery(query);
    for (const auto &c : cases) {
        // The query is declared once and reused, so each case closes it before new parameter
        // values are set and it is opened again.
        query.close();
        query.paramByName(QStringLiteral("P_CDREGIAO")).setAsString(formatKeyList(c.picked));
        query.paramByName(QStringLiteral("P_TCDREGIAO")).setAsString(QString::fromUtf8(c.allMarker));
        query.open();
        QStringList found;
        for (query.first(); !query.eof(); query.next())
            found << query.fieldAsString(QStringLiteral("CDREGIAO"));
        // Sorting makes the comparison independent of the order in which a backend returns rows:
        // picking SUL and NDE must give "NDE SUL".
        found.sort();
        EXPECT_EQ(found.join(QLatin1Char(' ')), c.expected) << formatKeyList(c.picked).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, RegionQueryTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto &info) { return test::backendName(info.param); });

} // namespace
