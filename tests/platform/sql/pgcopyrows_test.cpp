// Rows read by COPY ... TO STDOUT on a connection of our PostgreSQL driver (XPL_TEST_PG): the
// values as the server's text with COPY's escapes undone, failures with the server's words, and
// the connection and its transaction usable after a copy left half read.
#include "platform/sql/database.h"
#include "platform/sql/pgcopyrows.h"
#include "support/postgrestest.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace xpl;

namespace {

class PgCopyRowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto settings = test::postgresTestSettings();
        if (!settings)
            GTEST_SKIP() << "XPL_TEST_PG not set: PostgreSQL not tested";
        mSettings = *settings;
        mDb = openDatabase(mSettings, QStringLiteral("pgcopy"));
    }
    void TearDown() override
    {
        mDb = QSqlDatabase();
        for (const QString &name : QSqlDatabase::connectionNames()) {
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
    }

    // The one value of SELECT <expression>, as a forward-only query of the driver reads it.
    QVariant queried(const QString &expression)
    {
        QSqlQuery query(mDb);
        query.setForwardOnly(true);
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT ") + expression)) << expression.toStdString();
        EXPECT_TRUE(query.next());
        return query.value(0);
    }

    DatabaseSettings mSettings;
    QSqlDatabase mDb;
};

TEST_F(PgCopyRowsTest, ValuesComeAsTheServersTextWithTheEscapesUndone)
{
    const struct
    {
        const char *expression;
        const char *text; // nullptr: NULL
    } cases[] = {
        {"'plain'::varchar", "plain"},
        {"''::varchar", ""},
        {"NULL::varchar", nullptr},
        {"E'tab\\there'::text", "tab\there"},
        {"E'two\\nlines\\r\\n'::text", "two\nlines\r\n"},
        {"E'back\\\\slash \\\\N'::text", "back\\slash \\N"},
        {"E'\\b\\f\\x0B'::text", "\b\f\v"},
        {"'Açúcar 😀'::varchar", "Açúcar 😀"},
        {"'C'::char(3)", "C  "},
        {"1.2300::numeric(12,4)", "1.2300"},
        {"'NaN'::numeric", "NaN"},
        {"DATE '2026-11-05'", "2026-11-05"},
        {"42::integer", "42"},
    };
    QByteArray select = "SELECT ";
    for (const auto &c : cases)
        select += QByteArray(c.expression) + (&c == std::end(cases) - 1 ? "" : ", ");
    PgCopyRows rows(mDb);
    ASSERT_TRUE(rows.available());
    ASSERT_TRUE(rows.start(select)) << rows.lastError().text().toStdString();
    ASSERT_TRUE(rows.next()) << rows.lastError().text().toStdString();
    ASSERT_EQ(rows.columnCount(), int(std::size(cases)));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const auto &c = cases[i];
        EXPECT_EQ(rows.isNull(i), c.text == nullptr) << c.expression;
        if (c.text) {
            EXPECT_EQ(rows.text(i), std::string_view(c.text)) << c.expression;
        }
    }
    EXPECT_FALSE(rows.next());
    EXPECT_FALSE(rows.lastError().isValid()) << rows.lastError().text().toStdString();
}

TEST_F(PgCopyRowsTest, ALiteralIsTheTextItQuotes)
{
    const QString texts[] = {QStringLiteral("O'Brien"), QStringLiteral("x' OR '1'='1"),
                             QStringLiteral("barra \\ final\\"), QStringLiteral("Região São João")};
    PgCopyRows rows(mDb);
    for (const QString &text : texts) {
        const QByteArray literal = rows.literal(text);
        ASSERT_FALSE(literal.isEmpty());
        ASSERT_TRUE(rows.start("SELECT " + literal + "::text")) << rows.lastError().text().toStdString();
        ASSERT_TRUE(rows.next());
        EXPECT_EQ(QString::fromUtf8(rows.text(0).data(), qsizetype(rows.text(0).size())), text);
        EXPECT_FALSE(rows.next());
    }
}

// A statement the server refuses, and one that fails after some rows: false with the server's
// words and SQLSTATE; the connection takes the next statement.
TEST_F(PgCopyRowsTest, FailuresCarryTheServersWords)
{
    PgCopyRows rows(mDb);
    EXPECT_FALSE(rows.start("SELECT no_such_column"));
    EXPECT_TRUE(rows.lastError().text().contains(QStringLiteral("no_such_column")))
        << rows.lastError().text().toStdString();
    EXPECT_EQ(rows.lastError().nativeErrorCode(), QStringLiteral("42703"));

    ASSERT_TRUE(rows.start("SELECT 10 / (3 - i) FROM generate_series(1, 5) AS i"));
    int read = 0;
    while (rows.next())
        ++read;
    EXPECT_EQ(read, 2);
    EXPECT_EQ(rows.lastError().nativeErrorCode(), QStringLiteral("22012"));
    EXPECT_TRUE(rows.lastError().text().contains(QStringLiteral("division by zero")))
        << rows.lastError().text().toStdString();
    EXPECT_EQ(queried(QStringLiteral("7")).toInt(), 7);
}

// A reader that stops early (a client gone) leaves the rest read off the wire: the transaction
// goes on, and its next statement and its end work.
TEST_F(PgCopyRowsTest, ACopyLeftHalfReadLeavesTheTransactionUsable)
{
    ASSERT_TRUE(mDb.transaction());
    {
        PgCopyRows rows(mDb);
        ASSERT_TRUE(rows.start("SELECT i, repeat('x', 200) FROM generate_series(1, 100000) AS i"));
        ASSERT_TRUE(rows.next());
        EXPECT_EQ(rows.text(0), "1");
        ASSERT_TRUE(rows.next());
        EXPECT_EQ(rows.text(0), "2");
    }
    EXPECT_EQ(queried(QStringLiteral("'after'")).toString(), QStringLiteral("after"));
    EXPECT_TRUE(mDb.commit()) << mDb.lastError().text().toStdString();
}

// The server ending the connection in the middle of a copy is a connection error, not an end.
TEST_F(PgCopyRowsTest, ALostConnectionIsAFailureNotTheEnd)
{
    const int backend = queried(QStringLiteral("pg_backend_pid()")).toInt();
    PgCopyRows rows(mDb);
    // Far more rows than the server sends before the end of the connection reaches it.
    ASSERT_TRUE(rows.start("SELECT i, repeat('x', 100) FROM generate_series(1, 50000000) AS i"));
    ASSERT_TRUE(rows.next());
    {
        QSqlDatabase other = openDatabase(mSettings, QStringLiteral("pgcopy-killer"));
        QSqlQuery kill(other);
        ASSERT_TRUE(kill.exec(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(backend)));
    }
    while (rows.next()) {
    }
    EXPECT_TRUE(rows.lastError().isValid());
    EXPECT_EQ(rows.lastError().type(), QSqlError::ConnectionError) << rows.lastError().text().toStdString();
}

} // namespace
