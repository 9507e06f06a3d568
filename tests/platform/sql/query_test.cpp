// The multi-dialect query on the demo company database: the generic texts the screens use run as
// written on SQLite and (with XPL_TEST_PG) on PostgreSQL, parameters are bound data only.

#include "platform/core/hosterror.h"
#include "platform/sql/adoibquery.h"
#include "support/testdatabase.h"

#include <QSqlQuery>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

using namespace xpl;
using xpl::test::Backend;

namespace {

// A row passes in one of two ways: INSTR finds its code inside the bound list text, or the second
// parameter is 'T'. With "SUL,NDE" and 'F', SUL is found at position 1 and NDE at position 5, both
// nonzero, while COE gives 0 and drops out. PARAM turns the bound text into a one-row table with a
// column PARAM, so the list can be joined like any other source.
const QStringList kRegionQuery = {
    QStringLiteral("SELECT DISTINCT CDREGIAO"),
    QStringLiteral("FROM FILIAL, PARAM(:P_CDREGIAO) P_CDREGIAO"),
    QStringLiteral("WHERE ((INSTR(P_CDREGIAO.PARAM, CDREGIAO) <> 0) OR (:P_TCDREGIAO = 'T'))"),
    QStringLiteral("  AND CDREGIAO IS NOT NULL"),
};

// FILIAL is joined to itself: the unaliased copy is the branch asked for, FIL the one that buys
// for it. NVLSTR gives the branch's own code when CDFILCENTCMP is null or empty, so 0012 leads to
// 0001 and 0001 leads to itself. An unknown branch gives no row at all, not a row of nulls.
const QStringList kCentralQuery = {
    QStringLiteral("SELECT CAST(NVLSTR(FILIAL.CDFILCENTCMP, FILIAL.CDFILIAL) AS VARCHAR(4)) AS CDFILIAL,"),
    QStringLiteral("       FIL.NMFILIAL AS NMFILIAL_CENTRAL"),
    QStringLiteral("FROM FILIAL FIL, FILIAL"),
    QStringLiteral("WHERE FILIAL.CDFILIAL = :P_CDFILIAL"),
    QStringLiteral("  AND NVLSTR(FILIAL.CDFILCENTCMP, FILIAL.CDFILIAL) = FIL.CDFILIAL"),
};

// Rewinds before reading, so the result does not depend on where the cursor stood. It leaves the
// query at eof, so a caller that wants a field of a row afterwards must position the cursor again.
QStringList column(TADOIBQuery &query, const QString &field)
{
    QStringList values;
    for (query.first(); !query.eof(); query.next())
        values.append(query.fieldByName(field).asString());
    return values;
}

// An empty result means that no HostError was thrown. Exceptions of other types are not caught
// here and fail the test that made the call.
QString errorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const HostError &error) {
        return error.text();
    }
    return QString();
}

// GoogleTest builds a fresh fixture for each test and backend, so each run gets its own
// TestDatabase object and the tests share no fixture state.
class QueryTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        // Must come before any use of query() or count(), which both go through mDb. When the
        // backend is not available, the skip below also keeps the test body from running, so the
        // tests need no check of their own.
        mDb = std::make_unique<test::TestDatabase>(GetParam());
        if (!mDb->available())
            GTEST_SKIP() << "XPL_TEST_PG not set: PostgreSQL not tested";
    }
    // Sets only the generic text; a test that needs dialect texts adds them to the returned
    // object. The query is tied to the database by connection name, not by a pointer to mDb.
    TADOIBQuery query(const QString &name, const QStringList &sql)
    {
        TADOIBQuery q(name, mDb->connectionName());
        q.SQL = sql;
        return q;
    }
    // Counts through a plain QSqlQuery, so the check does not rely on the class under test. A
    // failed statement gives -1, which no real row count can equal. The table name is joined into
    // the SQL text, so pass only fixed names.
    int count(const QString &table)
    {
        QSqlQuery q(mDb->db());
        return q.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) && q.next() ? q.value(0).toInt() : -1;
    }

    // As a fixture member it outlives the query objects, which are locals of the test bodies and
    // reach the database by its connection name.
    std::unique_ptr<test::TestDatabase> mDb;
};

TEST_P(QueryTest, RegionFilterRunsAsWritten)
{
    struct Case
    {
        const char *regions;
        const char *all;
        QStringList expected;
    };
    // The last two cases give no row for different reasons: "XYZ" holds none of the codes, and an
    // empty list holds nothing to find. The empty list with "T" shows that the flag alone lets
    // every region through.
    const Case cases[] = {
        {"SUL,NDE", "F", {QStringLiteral("NDE"), QStringLiteral("SUL")}},
        {"COE", "F", {QStringLiteral("COE")}},
        {"",
         "T",
         {QStringLiteral("COE"), QStringLiteral("NDE"), QStringLiteral("NTE"), QStringLiteral("SUD"),
          QStringLiteral("SUL")}},
        {"XYZ", "F", {}},
        {"", "F", {}},
    };
    // One query object serves all cases, so this also covers calling open() again on an active
    // query after its parameters have changed.
    TADOIBQuery q = query(QStringLiteral("qryRegiao"), kRegionQuery);
    for (const Case &c : cases) {
        q.paramByName(QStringLiteral("P_CDREGIAO")).setAsString(QString::fromUtf8(c.regions));
        q.paramByName(QStringLiteral("P_TCDREGIAO")).setAsString(QString::fromUtf8(c.all));
        q.open();
        QStringList regions = column(q, QStringLiteral("CDREGIAO"));
        // The SQL has no ORDER BY, so the row order is up to the database; sorting makes it
        // comparable with the expected lists, which are written in alphabetical order.
        regions.sort();
        EXPECT_EQ(regions, c.expected) << c.regions << " / " << c.all;
        // column() has just moved the cursor to the end, so these two checks also show that the
        // count and isEmpty() describe the whole result and not the cursor position.
        EXPECT_EQ(q.recordCount(), c.expected.size());
        EXPECT_EQ(q.isEmpty(), c.expected.isEmpty());
    }
}

TEST_P(QueryTest, CentralPurchasingBranch)
{
    struct Case
    {
        const char *branch;
        bool found;
        const char *central;
        const char *centralName;
    };
    // The absent branch must stay last, because the field checks after the loop look at the result
    // it leaves open.
    const Case cases[] = {
        {"0012", true, "0001", "Central de Compras São Paulo"}, // has a central branch
        {"0001", true, "0001", "Central de Compras São Paulo"}, // buys for itself
        {"0090", true, "0001", "Central de Compras São Paulo"}, // in no region
        {"9999", false, "", ""},                                // absent
    };
    TADOIBQuery q = query(QStringLiteral("qryFilialCentral"), kCentralQuery);
    for (const Case &c : cases) {
        q.paramByName(QStringLiteral("P_CDFILIAL")).setAsString(QString::fromUtf8(c.branch));
        q.open();
        // An ASSERT, because the field reads below need a current row.
        ASSERT_EQ(q.recordCount(), c.found ? 1 : 0) << c.branch;
        if (!c.found) {
            EXPECT_TRUE(q.eof());
            continue;
        }
        EXPECT_EQ(q.fieldByName(QStringLiteral("CDFILIAL")).asString(), QString::fromUtf8(c.central));
        EXPECT_EQ(q.fieldAsString(QStringLiteral("NMFILIAL_CENTRAL")), QString::fromUtf8(c.centralName));
    }
    // The last case returned no rows, yet the columns are still described. PostgreSQL folds
    // unquoted names to lower case, so the upper-case names expected here hold whatever the driver
    // reports.
    const QList<FieldDef> fields = q.fieldDefs();
    ASSERT_EQ(fields.size(), 2);
    EXPECT_EQ(fields.at(0).name, QStringLiteral("CDFILIAL"));
    EXPECT_EQ(fields.at(1).name, QStringLiteral("NMFILIAL_CENTRAL"));
}

TEST_P(QueryTest, HostileParameterTextIsOnlyData)
{
    // Each value would change the statement if it were pasted into the text: the second would make
    // the comparison with NMREGIAO true for every row. The one with :P_OUTRO, ? and $1 looks like
    // placeholders in several styles and must not be scanned for parameters itself.
    const QString values[] = {
        QStringLiteral("SUL'; DELETE FROM FILIAL; --"),
        QStringLiteral("x' OR '1'='1"),
        QStringLiteral("-- comentário"),
        QStringLiteral("a;b;\nc"),
        QStringLiteral(":P_OUTRO ? $1 \"aspas\""),
        QStringLiteral("Região Sul – São João"),
    };
    TADOIBQuery echo =
        query(QStringLiteral("qryEco"), {QStringLiteral("SELECT P.PARAM AS VALOR FROM PARAM(:P_X) P")});
    TADOIBQuery byName = query(QStringLiteral("qryRegiaoNome"),
                               {QStringLiteral("SELECT CDREGIAO FROM REGIAO WHERE NMREGIAO = :P_NOME")});
    for (const QString &value : values) {
        // The value is tested in two ways: here it must come back unchanged, and below it must
        // match no region name.
        echo.paramByName(QStringLiteral("P_X")).setAsString(value);
        echo.open();
        ASSERT_EQ(echo.recordCount(), 1);
        EXPECT_EQ(echo.fieldByName(QStringLiteral("VALOR")).asString(), value);

        byName.paramByName(QStringLiteral("P_NOME")).setAsString(value);
        byName.open();
        EXPECT_TRUE(byName.isEmpty()) << value.toStdString();
    }
    // The row counts are read from the tables after all values have run, so a statement hidden in
    // one of them would show up as missing rows.
    EXPECT_EQ(count(QStringLiteral("FILIAL")), 20);
    EXPECT_EQ(count(QStringLiteral("REGIAO")), 5);
}

// The name is written as :P_DATA and as :p_data, and a single assignment fills both, so parameter
// names match without regard to case. The "--" comment ends at its line, so the list's strings
// must be joined with line breaks or the FROM and WHERE would become part of the comment.
TEST_P(QueryTest, ParameterUsedTwiceIsBoundAtEachPlace)
{
    // Quoted text and comments that look like parameters are left alone.
    TADOIBQuery q = query(QStringLiteral("qryVigentes"),
                          {QStringLiteral("SELECT ':P_NADA' AS TEXTO, COUNT(*) AS QTDE -- :P_COMENTARIO"),
                           QStringLiteral("FROM PRELISTA /* :P_BLOCO */"),
                           QStringLiteral("WHERE DTINIVALLIST <= :P_DATA AND DTFINVALLIST >= :p_data")});
    struct Case
    {
        QDate date;
        int lists;
    };
    // Both bounds are inclusive: two lists still match on 31/01/2027 and none on the following
    // day.
    const Case cases[] = {
        {QDate(2026, 12, 20), 5}, // December lists and the Christmas one; not the first-half list
        {QDate(2026, 12, 5), 5},  // December lists including the first-half one
        {QDate(2026, 11, 15), 2}, {QDate(2027, 1, 31), 2}, {QDate(2027, 2, 1), 0},
    };
    for (const Case &c : cases) {
        q.paramByName(QStringLiteral("P_DATA")).setAsDate(c.date);
        q.open();
        // COUNT(*) without GROUP BY gives one row even when no list matches, so the zero case is
        // read from the field and not from an empty result.
        ASSERT_EQ(q.recordCount(), 1);
        EXPECT_EQ(q.fieldByName(QStringLiteral("QTDE")).asInteger(), c.lists)
            << c.date.toString().toStdString();
        EXPECT_EQ(q.fieldByName(QStringLiteral("TEXTO")).asString(), QStringLiteral(":P_NADA"));
    }
}

TEST_P(QueryTest, ValuesReadAsText)
{
    TADOIBQuery q =
        query(QStringLiteral("qryListas"),
              {QStringLiteral("SELECT P.NRSEQPRELIST, P.DSPREVLIST, P.DTINIVALLIST, P.DTCOMPPREV,"),
               QStringLiteral("       C.VRPRECUNIT, C.VRPRECECON, C.PCICMS"),
               QStringLiteral("FROM PRELISTA P, COLETAPRECO C"),
               QStringLiteral("WHERE C.NRSEQPRELIST = P.NRSEQPRELIST AND C.NRCOLEPRECO = :P_NR")});
    q.paramByName(QStringLiteral("P_NR")).setAsInteger(1);
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    // Text forms do not depend on the driver: dates read as day/month/year, date-times add the
    // time with seconds, and numbers use a decimal point without padding zeros, so PCICMS is "7".
    EXPECT_EQ(q.fieldByName(QStringLiteral("NRSEQPRELIST")).asString(), QStringLiteral("1"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("DSPREVLIST")).asString(),
              QStringLiteral("Mercearia Dezembro/2026"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("DTINIVALLIST")).asString(), QStringLiteral("01/12/2026"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("DTINIVALLIST")).asDate(), QDate(2026, 12, 1));
    EXPECT_EQ(q.fieldByName(QStringLiteral("DTCOMPPREV")).asString(), QStringLiteral("27/11/2026 16:40:00"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("VRPRECUNIT")).asString(), QStringLiteral("44.4732"));
    EXPECT_DOUBLE_EQ(q.fieldByName(QStringLiteral("VRPRECUNIT")).asFloat(), 44.4732);
    EXPECT_EQ(q.fieldByName(QStringLiteral("PCICMS")).asString(), QStringLiteral("7"));
    // A null reads as empty text and as 0.0 without an error. Code that must tell a missing price
    // from a price of zero has to ask isNull() first.
    EXPECT_TRUE(q.fieldByName(QStringLiteral("VRPRECECON")).isNull());
    EXPECT_EQ(q.fieldByName(QStringLiteral("VRPRECECON")).asString(), QString());
    EXPECT_EQ(q.fieldAsFloat(QStringLiteral("VRPRECECON")), 0.0);

    struct Expected
    {
        const char *name;
        FieldType type;
    };
    // SQLite has no storage type for dates, so Date and DateTime cannot come from the stored
    // value's type alone there. The two kinds must stay apart, since they format differently as
    // text.
    const Expected types[] = {{"NRSEQPRELIST", FieldType::Integer},
                              {"DSPREVLIST", FieldType::String},
                              {"DTINIVALLIST", FieldType::Date},
                              {"DTCOMPPREV", FieldType::DateTime},
                              {"VRPRECUNIT", FieldType::Float}};
    for (const Expected &e : types)
        EXPECT_EQ(q.fieldByName(QString::fromLatin1(e.name)).type(), e.type) << e.name;

    // An expression over a date column is still a date.
    TADOIBQuery agg =
        query(QStringLiteral("qryUltima"),
              {QStringLiteral("SELECT MAX(DTINIVALLIST) AS ULTIMA"),
               QStringLiteral("FROM PRELISTA WHERE NRSEQPRELIST = 10 OR DTINIVALLIST > '2026-12-31'")});
    // SQLite reports no declared type for an expression such as MAX, so the type of the source
    // column does not help here. The literal in the query is in year-month-day order, which
    // compares correctly both as text and as a date.
    agg.open();
    EXPECT_EQ(agg.fieldByName(QStringLiteral("ULTIMA")).asString(), QStringLiteral("01/01/2027"));
    EXPECT_EQ(agg.fieldByName(QStringLiteral("ULTIMA")).type(), FieldType::Date);
}

TEST_P(QueryTest, TextWithAccentsSurvives)
{
    TADOIBQuery q =
        query(QStringLiteral("qryNomes"),
              {QStringLiteral("SELECT NMREGIAO FROM REGIAO WHERE CDREGIAO = :P_R UNION ALL"),
               QStringLiteral("SELECT NMPRODUTO FROM PRODUTO WHERE CDPRODUTO = '00001001' UNION ALL"),
               QStringLiteral("SELECT NMRAZSOCFORN FROM FORNECEDOR WHERE CDFORNECED = 'F0001'")});
    q.paramByName(QStringLiteral("P_R")).setAsString(QStringLiteral("SUL"));
    q.open();
    // In a UNION the column name comes from the first SELECT, so product and supplier names are
    // also read as NMREGIAO.
    EXPECT_EQ(column(q, QStringLiteral("NMREGIAO")),
              QStringList({QStringLiteral("Região Sul"), QStringLiteral("Açúcar Cristal 5kg"),
                           QStringLiteral("Distribuidora Irmãos Araújo Ltda")}));
}

TEST_P(QueryTest, NvlstrAndParamEdgeValues)
{
    TADOIBQuery q = query(QStringLiteral("qryNvl"), {QStringLiteral("SELECT NVLSTR(P.PARAM, :P_B) AS V"),
                                                     QStringLiteral("FROM PARAM(:P_A) P")});
    struct Case
    {
        std::optional<QString> a;
        QString expected;
    };
    // Null and empty text both give the substitute "b", but a single space counts as a value and
    // is kept.
    const Case cases[] = {
        {std::nullopt, QStringLiteral("b")},
        {QStringLiteral(""), QStringLiteral("b")},
        {QStringLiteral(" "), QStringLiteral(" ")},
        {QStringLiteral("a"), QStringLiteral("a")},
    };
    for (const Case &c : cases) {
        // Null and empty text are bound by different calls, so each path is exercised although
        // both lead to the same result.
        if (c.a)
            q.paramByName(QStringLiteral("P_A")).setAsString(*c.a);
        else
            q.paramByName(QStringLiteral("P_A")).setNull();
        q.paramByName(QStringLiteral("P_B")).setAsString(QStringLiteral("b"));
        q.open();
        ASSERT_EQ(q.recordCount(), 1) << "PARAM gives one row even for NULL";
        EXPECT_EQ(q.fieldByName(QStringLiteral("V")).asString(), c.expected);
    }
}

TEST_P(QueryTest, DialectTextAndFallback)
{
    // The neutral database runs SQL; a broken text for another dialect is never used here.
    TADOIBQuery q = query(QStringLiteral("qryRegiao"), {QStringLiteral("SELECT COUNT(*) AS N FROM REGIAO")});
    // None of these three texts could run on the test database, so a successful open() proves that
    // the generic text was the one chosen.
    q.SQL_ORACLE = QStringList{QStringLiteral("SELECT ERRO FROM DUAL WHERE")};
    q.SQL_MSSQL = QStringList{QStringLiteral("SELECT TOP 1 ERRO")};
    q.SQL_IB = QStringList{QStringLiteral("SELECT FIRST 1 ERRO")};
    q.open();
    EXPECT_EQ(q.fieldByName(QStringLiteral("N")).asInteger(), 5);
    EXPECT_EQ(dialectOf(mDb->db()), SqlDialect::Generic);

    // sqlFor() only returns the text for a dialect, so the choice for databases that are not
    // connected can be checked without running anything.
    EXPECT_EQ(q.sqlFor(SqlDialect::Oracle), QStringLiteral("SELECT ERRO FROM DUAL WHERE"));
    q.SQL_ORACLE = QStringList{QStringLiteral("  "), QString()}; // blank lines: falls back
    EXPECT_EQ(q.sqlFor(SqlDialect::Oracle), QStringLiteral("SELECT COUNT(*) AS N FROM REGIAO"));
    // An empty list falls back just like one with only blank lines. SQL_IB is still filled, so
    // InterBase keeps its own text below.
    q.SQL_MSSQL.clear();
    EXPECT_EQ(q.sqlFor(SqlDialect::MsSql), QStringLiteral("SELECT COUNT(*) AS N FROM REGIAO"));
    EXPECT_EQ(q.sqlFor(SqlDialect::InterBase), QStringLiteral("SELECT FIRST 1 ERRO"));

    // Only another dialect's text: nothing to run on this database.
    TADOIBQuery onlyOracle(QStringLiteral("qrySoOracle"), mDb->connectionName());
    // Built with the constructor and not with query(), which would fill in the generic text. With
    // no text to fall back on, open() must raise an error that names the query.
    onlyOracle.SQL_ORACLE = QStringList{QStringLiteral("SELECT 1 FROM DUAL")};
    const QString error = errorOf([&] { onlyOracle.open(); });
    EXPECT_TRUE(error.startsWith(QStringLiteral("Falha ao executar a consulta qrySoOracle: ")))
        << error.toStdString();
}

TEST_P(QueryTest, FailuresNameTheQueryAndTheReason)
{
    TADOIBQuery bad = query(QStringLiteral("qryRegiao"), {QStringLiteral("SELECT NOPECOL FROM REGIAO")});
    QString error = errorOf([&] { bad.open(); });
    EXPECT_TRUE(error.startsWith(QStringLiteral("Falha ao executar a consulta qryRegiao: ")))
        << error.toStdString();
    // Compared without regard to case because PostgreSQL folds the unquoted column name to lower
    // case in its message.
    EXPECT_TRUE(error.contains(QStringLiteral("nopecol"), Qt::CaseInsensitive)) << error.toStdString();
    EXPECT_FALSE(bad.isActive());

    // P_CDFILIAL is never set. Opening must fail and name it, rather than run with a null that
    // would look like a branch not found.
    TADOIBQuery unbound = query(QStringLiteral("qryFilialCentral"), kCentralQuery);
    error = errorOf([&] { unbound.open(); });
    EXPECT_TRUE(error.contains(QStringLiteral("qryFilialCentral")) &&
                error.contains(QStringLiteral("P_CDFILIAL")))
        << error.toStdString();

    // An unknown connection name is accepted at construction, which happens outside errorOf; the
    // error is raised only by open().
    TADOIBQuery noConnection(QStringLiteral("qrySemConexao"), QStringLiteral("conexao_inexistente"));
    noConnection.SQL = QStringList{QStringLiteral("SELECT 1")};
    error = errorOf([&] { noConnection.open(); });
    EXPECT_TRUE(error.contains(QStringLiteral("qrySemConexao")) &&
                error.contains(QStringLiteral("conexao_inexistente")))
        << error.toStdString();

    TADOIBQuery good = query(QStringLiteral("qryRegiao"), {QStringLiteral("SELECT CDREGIAO FROM REGIAO")});
    good.open();
    // NMREGIAO exists in the table but was not selected, so the lookup goes by the columns of the
    // result and raises an error instead of giving an empty field.
    error = errorOf([&] { good.fieldByName(QStringLiteral("NMREGIAO")); });
    EXPECT_TRUE(error.contains(QStringLiteral("qryRegiao")) && error.contains(QStringLiteral("NMREGIAO")));
    // Region codes are letters, so they cannot be read as a number. Unlike a null, which reads as
    // 0.0, such text raises an error that names the field.
    error = errorOf([&] { (void)good.fieldByName(QStringLiteral("CDREGIAO")).asFloat(); });
    EXPECT_TRUE(error.contains(QStringLiteral("CDREGIAO"))) << error.toStdString();
}

// The read-only query refuses anything but one query before it changes a row (a DELETE once ran
// and was refused only afterwards).
TEST_P(QueryTest, NonQueriesAreRefusedBeforeTheyRun)
{
    // The starting count is the yardstick for every case below. The ASSERT rules out an empty
    // table and the -1 of a failed count, with which an unchanged number would prove nothing.
    const int branches = count(QStringLiteral("FILIAL"));
    ASSERT_GT(branches, 0);
    // White space, comments and an opening parenthesis are passed over to find the first word,
    // which the message gives in capitals: the text with "update" after two comments is reported
    // as UPDATE. A semicolon inside quotes does not separate statements, so in "SELECT ';' AS A;
    // DELETE FROM FILIAL" only the second one does.
    const struct
    {
        const char *sql;
        const char *reason; // part of the message
    } refused[] = {
        {"DELETE FROM FILIAL", "começa com DELETE"},
        {"  /* a comment */ -- another\n  update FILIAL SET NMFILIAL = 'x'", "começa com UPDATE"},
        {"(DELETE FROM FILIAL)", "começa com DELETE"},
        {"SELECT 1; DELETE FROM FILIAL", "mais de um comando"},
        {"SELECT ';' AS A; DELETE FROM FILIAL", "mais de um comando"},
        {"INSERT INTO REGIAO (CDREGIAO, NMREGIAO) SELECT 'ZZ', 'x'", "começa com INSERT"},
        {"DROP TABLE FILIAL", "começa com DROP"},
        // A data-changing WITH: SQLite cannot even compile it, PostgreSQL refuses it read-only.
        {"WITH apagadas AS (DELETE FROM FILIAL RETURNING CDFILIAL) SELECT * FROM apagadas", ""},
    };
    for (const auto &c : refused) {
        TADOIBQuery q = query(QStringLiteral("qryLeitura"), {QString::fromUtf8(c.sql)});
        const QString error = errorOf([&] { q.open(); });
        EXPECT_TRUE(error.startsWith(QStringLiteral("Falha ao executar a consulta qryLeitura: ")) &&
                    error.contains(QString::fromUtf8(c.reason)))
            << c.sql << " -> " << error.toStdString();
        EXPECT_FALSE(q.isActive()) << c.sql;
        // Counted after each statement, so a lost row is reported against the text that caused it.
        EXPECT_EQ(count(QStringLiteral("FILIAL")), branches) << c.sql;
    }
    // Queries in the forms the screen and its lookups use still run.
    for (const char *sql : {"SELECT COUNT(*) AS N FROM FILIAL", "-- count\nselect count(*) as N from FILIAL;",
                            "WITH F AS (SELECT CDFILIAL FROM FILIAL) SELECT COUNT(*) AS N FROM F",
                            "SELECT COUNT(*) AS N FROM FILIAL WHERE NMFILIAL <> 'x; DELETE'"}) {
        // These texts mark the limits of the refusal: a closing semicolon is not a second
        // statement, a quoted "; DELETE" is only text, and a leading comment, lower-case keywords
        // or a WITH that only reads are accepted.
        TADOIBQuery q = query(QStringLiteral("qryLeitura"), {QString::fromUtf8(sql)});
        EXPECT_EQ(errorOf([&] { q.open(); }), QString()) << sql;
        EXPECT_EQ(q.fieldByName(QStringLiteral("N")).asInteger(), branches) << sql;
    }
}

TEST_P(QueryTest, ClientSideCursor)
{
    TADOIBQuery q = query(QStringLiteral("qryComprador"),
                          {QStringLiteral("SELECT O.CDOPERADOR, O.NMOPERADOR FROM OPERADOR O, COMPRADOR C"),
                           QStringLiteral("WHERE O.CDOPERADOR = C.CDOPERADOR ORDER BY O.NMOPERADOR")});
    // Before the first open() the state calls can be used and describe an empty result.
    EXPECT_FALSE(q.isActive());
    EXPECT_TRUE(q.eof());
    EXPECT_TRUE(q.isEmpty());
    // Declared before open() and in lower case: the entry is matched to the NMOPERADOR column
    // without regard to case and supplies the label and width checked below.
    q.setDeclaredFields({FieldDef{QStringLiteral("nmoperador"), FieldType::String, 40,
                                  QStringLiteral("Comprador"), 30, false}});
    q.open();
    ASSERT_TRUE(q.isActive());
    EXPECT_EQ(q.recordCount(), 5); // operators that are not buyers stay out
    const QStringList firstPass = column(q, QStringLiteral("NMOPERADOR"));
    EXPECT_EQ(firstPass.size(), 5);
    EXPECT_TRUE(q.eof());
    q.next(); // past the end stays at the end
    EXPECT_TRUE(q.eof());
    EXPECT_EQ(column(q, QStringLiteral("nmoperador")), firstPass); // first() rewinds on every driver
    EXPECT_EQ(firstPass.first(), QStringLiteral("Ana Beatriz Lima"));

    // fieldIndex() and fieldDefs() share the same numbering, so the index of one can be used
    // directly in the other.
    const FieldDef name = q.fieldDefs().at(q.fieldIndex(QStringLiteral("NMOPERADOR")));
    EXPECT_EQ(name.displayLabel, QStringLiteral("Comprador"));
    EXPECT_EQ(name.displayWidth, 30);
    EXPECT_EQ(name.type, FieldType::String);

    // A reference to the same object, so first() moves the query's own cursor back from the end
    // where column() left it. The first row by name is Ana Beatriz Lima, whose code is ABLIMA.
    DataSet &asDataSet = q; // what a lookup dialog sees
    asDataSet.first();
    EXPECT_EQ(asDataSet.fieldAsString(QStringLiteral("CDOPERADOR")), QStringLiteral("ABLIMA"));

    // Closing drops the rows as well as the active state, so the count goes to 0 until the next
    // open() fetches them again.
    q.close();
    EXPECT_FALSE(q.isActive());
    EXPECT_EQ(q.recordCount(), 0);
    EXPECT_TRUE(q.eof());
    q.open(); // the text stays
    EXPECT_EQ(q.recordCount(), 5);
}

// Runs each TEST_P above once per backend. Postgres is always listed, so without its setting the
// tests show as skipped instead of vanishing from the report. The name returned becomes part of
// the test name, so it must be unique and contain only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Backends, QueryTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const ::testing::TestParamInfo<Backend> &info) {
                             return test::backendName(info.param);
                         });

} // namespace
