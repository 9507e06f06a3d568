// The libpq driver behind QPSQL connections, on the test PostgreSQL (XPL_TEST_PG) and through a
// PgBouncer in transaction pooling (XPL_TEST_PGBOUNCER, tools/testpgbouncer.sh): the same values
// as Qt's own driver, rows streamed by forward-only queries, values bound as protocol parameters,
// and rows read by COPY.
#include "platform/core/hosterror.h"
#include "platform/dataset/packetquery.h"
#include "platform/sql/database.h"
#include "platform/sql/pgcopyrows.h"
#include "support/postgrestest.h"

#include <QLibraryInfo>
#include <QPluginLoader>
#include <QSqlDriver>
#include <QSqlDriverPlugin>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <cmath>
#include <gtest/gtest.h>

using namespace xpl;

namespace {

// A connection through Qt's own QPSQL plugin, loaded from Qt's plugin folder (the name QPSQL
// itself now makes our driver).
QSqlDatabase openWithQtDriver(const DatabaseSettings &settings, const QString &name)
{
    QPluginLoader loader(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                         QStringLiteral("/sqldrivers/libqsqlpsql.so"));
    auto *plugin = qobject_cast<QSqlDriverPlugin *>(loader.instance());
    if (!plugin)
        return {};
    QSqlDatabase db = QSqlDatabase::addDatabase(plugin->create(QStringLiteral("QPSQL")), name);
    db.setDatabaseName(settings.database);
    db.setHostName(settings.host);
    db.setPort(settings.port);
    db.setUserName(settings.user);
    db.setPassword(settings.password);
    db.open();
    return db;
}

void exec(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    ASSERT_TRUE(query.exec(sql)) << sql.toStdString() << ": "
                                 << sqlErrorText(query.lastError()).toStdString();
}

class PgDriverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto settings = test::postgresTestSettings();
        if (!settings)
            GTEST_SKIP() << "XPL_TEST_PG not set: PostgreSQL not tested";
        mSettings = *settings;
        mDb = openDatabase(mSettings, QStringLiteral("pgdriver"));
    }
    void TearDown() override
    {
        mDb = QSqlDatabase();
        for (const QString &name : QSqlDatabase::connectionNames()) {
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
    }

    DatabaseSettings mSettings;
    QSqlDatabase mDb;
};

// Every column type the company database and its callers read, with and without a value: the
// same QVariant (type, nullness, value) and the same field description as Qt's QPSQL driver,
// for random-access and for forward-only (streamed) queries.
TEST_F(PgDriverTest, ValuesAndFieldsAsQtsDriver)
{
    QSqlDatabase qt = openWithQtDriver(mSettings, QStringLiteral("qt-psql"));
    if (!qt.isOpen())
        GTEST_SKIP() << "Qt's QPSQL plugin not available";
    exec(mDb, QStringLiteral("DROP TABLE IF EXISTS pgdriver_types"));
    exec(mDb,
         QStringLiteral("CREATE TABLE pgdriver_types (a INTEGER, b BIGINT, c SMALLINT, d NUMERIC(12,4), "
                        "e DOUBLE PRECISION, f REAL, g VARCHAR(8), h CHAR(3), i TEXT, j DATE, k TIMESTAMP, "
                        "l BOOLEAN, m TIMESTAMPTZ, n BYTEA, o TIME, p NUMERIC)"));
    exec(mDb, QStringLiteral("INSERT INTO pgdriver_types VALUES (1, 9000000000, 3, 12.3456, 1.5, 2.25, 'ab', "
                             "'x', 'ção €', '2029-12-15', '2029-12-20 10:00:01.5', true, "
                             "'2029-12-20 10:00:00+02', '\\x0102', '10:11:12', 123456789012.678901), "
                             "(-7, -9000000000, -3, -0.5, -1e300, 0, '', '', '', '0001-01-01', "
                             "'2000-02-29 23:59:59', false, '1999-12-31 23:59:59.999+00', '\\x', "
                             "'00:00:00', 0)"));
    exec(mDb, QStringLiteral("INSERT INTO pgdriver_types (a) VALUES (NULL)"));
    const QString select =
        QStringLiteral("SELECT *, 'lit' AS lit, COUNT(*) OVER () AS cnt, SUM(d) OVER () AS sm "
                       "FROM pgdriver_types ORDER BY a NULLS LAST");
    for (const bool forwardOnly : {false, true}) {
        SCOPED_TRACE(forwardOnly ? "forward only" : "random access");
        QSqlQuery ours(mDb), theirs(qt);
        ours.setForwardOnly(forwardOnly);
        theirs.setForwardOnly(forwardOnly);
        ASSERT_TRUE(ours.exec(select)) << sqlErrorText(ours.lastError()).toStdString();
        ASSERT_TRUE(theirs.exec(select));
        const QSqlRecord a = ours.record(), b = theirs.record();
        ASSERT_EQ(a.count(), b.count());
        for (int i = 0; i < a.count(); ++i) {
            SCOPED_TRACE(b.fieldName(i).toStdString());
            EXPECT_EQ(a.fieldName(i), b.fieldName(i));
            EXPECT_EQ(a.field(i).metaType(), b.field(i).metaType());
            EXPECT_EQ(a.field(i).length(), b.field(i).length());
            EXPECT_EQ(a.field(i).precision(), b.field(i).precision());
        }
        int rows = 0;
        while (theirs.next()) {
            ASSERT_TRUE(ours.next()) << "row " << rows;
            for (int i = 0; i < b.count(); ++i) {
                SCOPED_TRACE(b.fieldName(i).toStdString() + " row " + std::to_string(rows));
                const QVariant x = ours.value(i), y = theirs.value(i);
                EXPECT_EQ(x.metaType(), y.metaType()) << x.typeName() << " / " << y.typeName();
                EXPECT_EQ(x.isNull(), y.isNull());
                EXPECT_EQ(x, y) << x.toString().toStdString() << " / " << y.toString().toStdString();
                EXPECT_EQ(ours.isNull(i), theirs.isNull(i));
            }
            ++rows;
        }
        EXPECT_FALSE(ours.next());
        EXPECT_EQ(rows, 3);
        EXPECT_FALSE(ours.lastError().isValid());
        if (!forwardOnly) {
            EXPECT_EQ(ours.size(), 3);
        }
    }
    exec(mDb, QStringLiteral("DROP TABLE pgdriver_types"));
}

// Bound values reach the server as data of their type, named or positional; text that looks
// like SQL stays text.
TEST_F(PgDriverTest, BoundValuesAreData)
{
    struct Case
    {
        const char *sql;
        QVariant value;
        QVariant expected;
    };
    const QString hostile = QStringLiteral("x'); DROP TABLE t; --");
    const Case cases[] = {
        {"SELECT ? + 1", QVariant(41), QVariant(42)},
        {"SELECT ?::bigint * 2", QVariant(qint64(5000000000)), QVariant(qulonglong(10000000000ULL))},
        {"SELECT ?::numeric * 2", QVariant(1.25), QVariant(2.5)},
        {"SELECT ?::text", QVariant(hostile), QVariant(hostile)},
        {"SELECT length(?::text)", QVariant(QStringLiteral("ção")), QVariant(3)},
        {"SELECT ?::date + 1", QVariant(QDate(2029, 12, 31)), QVariant(QDate(2030, 1, 1))},
        {"SELECT ?::text IS NULL", QVariant(QMetaType(QMetaType::QString)), QVariant(true)},
        {"SELECT NOT ?", QVariant(false), QVariant(true)},
        {"SELECT length(?)", QVariant(QByteArray("\x00\x01\x02", 3)), QVariant(3)},
        {"SELECT '?' || ?::text", QVariant(QStringLiteral("a")), QVariant(QStringLiteral("?a"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        for (const bool forwardOnly : {false, true}) {
            QSqlQuery query(mDb);
            query.setForwardOnly(forwardOnly);
            ASSERT_TRUE(query.prepare(QString::fromLatin1(c.sql)));
            query.addBindValue(c.value);
            ASSERT_TRUE(query.exec()) << sqlErrorText(query.lastError()).toStdString();
            ASSERT_TRUE(query.next());
            EXPECT_EQ(query.value(0), c.expected) << query.value(0).toString().toStdString();
        }
    }
    QSqlQuery named(mDb);
    ASSERT_TRUE(named.prepare(QStringLiteral("SELECT :a::int + :b::int, :a::int")));
    named.bindValue(QStringLiteral(":a"), 2);
    named.bindValue(QStringLiteral(":b"), 3);
    ASSERT_TRUE(named.exec()) << sqlErrorText(named.lastError()).toStdString();
    ASSERT_TRUE(named.next());
    EXPECT_EQ(named.value(0).toInt(), 5);
    EXPECT_EQ(named.value(1).toInt(), 2);
}

// A forward-only query streams: another statement on the same connection while it is half read
// (the price query and the sessions' own statements do so) leaves both results whole, also
// inside a transaction; a stream dropped half read leaves the transaction usable.
TEST_F(PgDriverTest, StreamsShareTheConnection)
{
    ASSERT_TRUE(mDb.transaction());
    {
        QSqlQuery stream(mDb);
        stream.setForwardOnly(true);
        ASSERT_TRUE(stream.exec(QStringLiteral("SELECT g FROM generate_series(1, 5000) g")));
        EXPECT_EQ(stream.size(), -1) << "rows are not all loaded";
        qint64 sum = 0;
        int rows = 0;
        while (stream.next()) {
            sum += stream.value(0).toInt();
            if (++rows == 10) {
                QSqlQuery other(mDb);
                other.setForwardOnly(true);
                ASSERT_TRUE(other.exec(QStringLiteral("SELECT 7")));
                ASSERT_TRUE(other.next());
                EXPECT_EQ(other.value(0).toInt(), 7);
            }
        }
        EXPECT_FALSE(stream.lastError().isValid()) << sqlErrorText(stream.lastError()).toStdString();
        EXPECT_EQ(rows, 5000);
        EXPECT_EQ(sum, 5000LL * 5001 / 2);
    }
    {
        QSqlQuery dropped(mDb);
        dropped.setForwardOnly(true);
        ASSERT_TRUE(dropped.exec(QStringLiteral("SELECT g FROM generate_series(1, 5000) g")));
        ASSERT_TRUE(dropped.next());
    }
    QSqlQuery after(mDb);
    EXPECT_TRUE(after.exec(QStringLiteral("SELECT 1"))) << sqlErrorText(after.lastError()).toStdString();
    EXPECT_TRUE(mDb.commit()) << sqlErrorText(mDb.lastError()).toStdString();
}

// The server's own words reach sqlErrorText, with the SQLSTATE; a transaction that failed
// cannot be committed as if it had not.
TEST_F(PgDriverTest, FailuresCarryTheServersMessage)
{
    for (const bool forwardOnly : {false, true}) {
        QSqlQuery query(mDb);
        query.setForwardOnly(forwardOnly);
        EXPECT_FALSE(query.exec(QStringLiteral("SELECT * FROM pgdriver_no_such_table")));
        EXPECT_EQ(sqlErrorText(query.lastError()),
                  QStringLiteral("relation \"pgdriver_no_such_table\" does not exist"));
        EXPECT_EQ(query.lastError().nativeErrorCode(), QStringLiteral("42P01"));
        // A failure in the middle of a stream shows at next(), not as a silent end.
        ASSERT_TRUE(query.exec(QStringLiteral("SELECT 1 / (3 - g) FROM generate_series(1, 3) g")) ||
                    !forwardOnly);
        if (forwardOnly) {
            while (query.next()) {
            }
            EXPECT_TRUE(query.lastError().isValid());
            EXPECT_EQ(query.lastError().nativeErrorCode(), QStringLiteral("22012"));
        }
    }
    ASSERT_TRUE(mDb.transaction());
    EXPECT_FALSE(QSqlQuery(mDb).exec(QStringLiteral("SELECT 1 / 0")));
    EXPECT_FALSE(mDb.commit()) << "the transaction had failed";
    EXPECT_TRUE(QSqlQuery(mDb).exec(QStringLiteral("SELECT 1")));
}

// Through a pooler in transaction mode consecutive statements of one client run on whichever
// server connection is free; statements named per connection (Qt's driver) break there, the
// unnamed ones do not.
TEST_F(PgDriverTest, WorksThroughAPoolerInTransactionMode)
{
    const auto pooler = test::postgresPoolerSettings();
    if (!pooler)
        GTEST_SKIP() << "XPL_TEST_PGBOUNCER not set (tools/testpgbouncer.sh): pooler not tested";
    QSqlDatabase first = openDatabase(*pooler, QStringLiteral("pooled-1"));
    QSqlDatabase second = openDatabase(*pooler, QStringLiteral("pooled-2"));
    for (int round = 0; round < 20; ++round) {
        for (QSqlDatabase *db : {&first, &second}) {
            QSqlQuery query(*db);
            query.setForwardOnly(round % 2 == 0);
            ASSERT_TRUE(query.prepare(QStringLiteral("SELECT ?::int * 2, ?::text")));
            query.addBindValue(round);
            query.addBindValue(QStringLiteral("r"));
            ASSERT_TRUE(query.exec()) << sqlErrorText(query.lastError()).toStdString();
            ASSERT_TRUE(query.next());
            EXPECT_EQ(query.value(0).toInt(), round * 2);
        }
    }
    ASSERT_TRUE(first.transaction());
    QSqlQuery inside(first);
    ASSERT_TRUE(inside.exec(QStringLiteral("SELECT txid_current()")));
    ASSERT_TRUE(inside.next());
    const qint64 transaction = inside.value(0).toLongLong();
    for (int i = 0; i < 3; ++i) {
        QSqlQuery same(first);
        ASSERT_TRUE(same.exec(QStringLiteral("SELECT txid_current()")));
        ASSERT_TRUE(same.next());
        EXPECT_EQ(same.value(0).toLongLong(), transaction) << "a transaction keeps its server connection";
    }
    EXPECT_TRUE(first.commit());

    // Qt's own driver on the same pooler: the fault this driver exists for.
    QSqlDatabase qtFirst = openWithQtDriver(*pooler, QStringLiteral("qt-pooled-1"));
    QSqlDatabase qtSecond = openWithQtDriver(*pooler, QStringLiteral("qt-pooled-2"));
    if (!qtFirst.isOpen() || !qtSecond.isOpen())
        return;
    // The second prepares on the idle server connection; the first then holds that one in a
    // transaction, so the second runs on another, which never saw the statement.
    for (QSqlDatabase *db : {&qtSecond, &second}) {
        QSqlDatabase &holder = db == &second ? first : qtFirst;
        QSqlQuery query(*db);
        ASSERT_TRUE(query.prepare(QStringLiteral("SELECT ?::int")));
        query.addBindValue(1);
        ASSERT_TRUE(holder.transaction());
        QSqlQuery hold(holder);
        ASSERT_TRUE(hold.exec(QStringLiteral("SELECT 1")));
        const bool ran = query.exec();
        const QString reason = sqlErrorText(query.lastError());
        holder.rollback();
        if (db == &second)
            EXPECT_TRUE(ran) << reason.toStdString();
        else
            EXPECT_FALSE(ran) << "Qt's driver worked through the pooler: is it in transaction mode?";
    }
}

// A refusal for lack of connection slots says so and names what to raise.
TEST_F(PgDriverTest, NoFreeSlotIsNamed)
{
    exec(mDb, QStringLiteral("DROP ROLE IF EXISTS pgdriver_limited"));
    exec(mDb, QStringLiteral("CREATE ROLE pgdriver_limited LOGIN CONNECTION LIMIT 0"));
    DatabaseSettings limited = mSettings;
    limited.user = QStringLiteral("pgdriver_limited");
    QString message;
    try {
        openDatabase(limited, QStringLiteral("limited"));
    } catch (const HostError &error) {
        message = error.text();
    }
    exec(mDb, QStringLiteral("DROP ROLE pgdriver_limited"));
    EXPECT_TRUE(message.contains(QStringLiteral("too many connections for role"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("falta de vagas"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("CONNECTION LIMIT"))) << message.toStdString();
}

} // namespace

namespace {

// The row copies of large replies read our driver's rows from the server's text: whatever a
// fast accessor answers must be what value() gives.
TEST_F(PgDriverTest, PacketQueryReadsTheTextAsValueWould)
{
    PacketQuery query(mDb);
    ASSERT_TRUE(
        query.prepare(QStringLiteral("SELECT * FROM (VALUES ('abc'::varchar(8), 'x'::char(3), "
                                     "12.5::numeric(12,4), 7::int, -9000000000::bigint, "
                                     "1e300::float8, 'ação'::text, '2030-01-31'::date), "
                                     "('', '', -0.0001, -2, 0, 0.1, '', '0001-01-01'), "
                                     "(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL), "
                                     "('€', 'é', 'NaN', 0, 1, 'Infinity', 'z', NULL)) AS t WHERE ? = 1")));
    query.addBindValue(1);
    ASSERT_TRUE(query.exec()) << sqlErrorText(query.lastError()).toStdString();
    int rows = 0, answered = 0;
    while (query.next()) {
        for (int column = 0; column < 8; ++column) {
            SCOPED_TRACE("row " + std::to_string(rows) + " column " + std::to_string(column));
            const QVariant value = query.value(column);
            std::string_view text;
            double number = 0;
            qint64 integer = 0;
            if (query.asciiText(column, text)) {
                ++answered;
                EXPECT_EQ(QString::fromLatin1(text.data(), qsizetype(text.size())), value.toString());
            }
            if (query.number(column, number)) {
                ++answered;
                const double expected = value.toDouble();
                EXPECT_TRUE(number == expected || (std::isnan(number) && std::isnan(expected))) << number;
            }
            if (query.integer(column, integer)) {
                ++answered;
                EXPECT_EQ(integer, value.toLongLong());
            }
            EXPECT_EQ(query.isNull(column), value.isNull());
        }
        ++rows;
    }
    EXPECT_EQ(rows, 4);
    EXPECT_GT(answered, 10) << "the fast accessors answer for PostgreSQL rows";
}

// The one value of SELECT <expression>, as a forward-only query of the driver reads it.
QVariant queried(QSqlDatabase &db, const QString &expression)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    EXPECT_TRUE(query.exec(QStringLiteral("SELECT ") + expression)) << expression.toStdString();
    EXPECT_TRUE(query.next());
    return query.value(0);
}

// ---- Rows read by COPY ... TO STDOUT (PgCopyRows): the values as the server's text with COPY's
// escapes undone, failures with the server's words, and the connection and its transaction usable
// after a copy left half read.

TEST_F(PgDriverTest, ValuesComeAsTheServersTextWithTheEscapesUndone)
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

TEST_F(PgDriverTest, ALiteralIsTheTextItQuotes)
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
TEST_F(PgDriverTest, FailuresCarryTheServersWords)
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
    EXPECT_EQ(queried(mDb, QStringLiteral("7")).toInt(), 7);
}

// A reader that stops early (a client gone) leaves the rest read off the wire: the transaction
// goes on, and its next statement and its end work.
TEST_F(PgDriverTest, ACopyLeftHalfReadLeavesTheTransactionUsable)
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
    EXPECT_EQ(queried(mDb, QStringLiteral("'after'")).toString(), QStringLiteral("after"));
    EXPECT_TRUE(mDb.commit()) << mDb.lastError().text().toStdString();
}

// The server ending the connection in the middle of a copy is a connection error, not an end.
TEST_F(PgDriverTest, ALostConnectionIsAFailureNotTheEnd)
{
    const int backend = queried(mDb, QStringLiteral("pg_backend_pid()")).toInt();
    PgCopyRows rows(mDb);
    // A row a millisecond after the first (the server sends them in blocks of some hundreds), far
    // more than come before the end of the connection reaches it.
    ASSERT_TRUE(rows.start("SELECT i, pg_sleep(CASE WHEN i > 1 THEN 0.001 ELSE 0 END) "
                           "FROM generate_series(1, 20000) AS i"));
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
