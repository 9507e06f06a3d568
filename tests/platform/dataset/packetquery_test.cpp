// PacketQuery on a real SQLite database: the native statement must give, for every storage
// class a column can hold, the values QSqlQuery gives, and each fast accessor that answers must
// agree with what is derived from value(). Also binding, errors and the end of the rows.

#include "platform/dataset/packetquery.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace xpl;

namespace {

// Each test gets its own temporary directory and a newly filled database, so the tests do not
// depend on their order.
class PacketQueryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The SQL drivers are plugins, found through the application.
        static int argc = 1;
        // QCoreApplication keeps references to argc and argv, so both must live as long as the
        // application does, hence static.
        static char name[] = "packetquery_test";
        static char *argv[] = {name, nullptr};
        // The static initializer runs once per process, and only creates an application if none
        // exists yet. It is never deleted, so later tests keep using it.
        static QCoreApplication *app =
            QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
        Q_UNUSED(app);
        ASSERT_TRUE(mDir.isValid());
        mDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("packetquery"));
        mDb.setDatabaseName(mDir.filePath(QStringLiteral("t.db")));
        ASSERT_TRUE(mDb.open());
        // SQLite's column types are only affinities: S prefers text, while N and D prefer numbers.
        // So 42 is stored in S as '42' and '3.25' in N as a number, while 'x1', dates with dashes
        // and blobs stay as they are.
        run("CREATE TABLE T (ID INTEGER PRIMARY KEY, S VARCHAR(10), N NUMERIC(12,4), D DATE)");
        // Every storage class in every column, as a hand-edited database can hold them.
        run("INSERT INTO T VALUES (1, 'abc', 12.5, '2030-01-31')");
        run("INSERT INTO T VALUES (2, '', 7, ' 2030-02-01 ')");
        run("INSERT INTO T VALUES (3, NULL, NULL, NULL)");
        run("INSERT INTO T VALUES (4, 'Pó Ação', '3.25', '2030-02-30')");
        run("INSERT INTO T VALUES (5, 42, 'x1', 20300101)");
        run("INSERT INTO T VALUES (6, 1.5, -0.0001, '2030-12-31T10:00:00')");
        // The zero bytes here and in row 8 show whether lengths are respected, rather than reading
        // up to a terminator.
        run("INSERT INTO T VALUES (7, X'00FF41', X'31', X'')");
        run("INSERT INTO T VALUES (8, 'a' || char(0) || 'b', 1e300, 'não')");
        // 9007199254740993 is 2^53 + 1, which a double cannot hold, so an integer read by way of a
        // double would come back changed.
        run("INSERT INTO T VALUES (9, char(128512) || 'z', 9007199254740993, '')");
        run("INSERT INTO T VALUES (10, ' tab' || char(9), -12, '0001-01-01')");
    }

    void TearDown() override
    {
        mDb.close();
        // removeDatabase expects no QSqlDatabase object to hold the connection any more, so the
        // member is cleared first. The tests' queries are locals and are already gone by now.
        mDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("packetquery"));
    }

    // A failed ASSERT returns from run() only. The caller goes on to its next statement, though
    // the test is marked as failed.
    void run(const char *sql)
    {
        QSqlQuery query(mDb);
        ASSERT_TRUE(query.exec(QString::fromUtf8(sql)))
            << sql << ": " << query.lastError().text().toStdString();
    }

    QTemporaryDir mDir;
    QSqlDatabase mDb;
};

TEST_F(PacketQueryTest, NativeRowsReadAsQSqlQueryReadsThem)
{
    // The fixed order lets both queries be stepped in parallel and compared row by row.
    const QString sql = QStringLiteral("SELECT ID, S, N, D FROM T WHERE ID >= ? ORDER BY ID");
    PacketQuery native(mDb);
    QSqlQuery qt(mDb);
    qt.setForwardOnly(true);
    ASSERT_TRUE(native.prepare(sql));
    ASSERT_TRUE(qt.prepare(sql));
    native.addBindValue(qint64(1));
    qt.addBindValue(qint64(1));
    ASSERT_TRUE(native.exec());
    ASSERT_TRUE(qt.exec());
    int rows = 0;
    int fast = 0;
    while (qt.next()) {
        ASSERT_TRUE(native.next());
        ++rows;
        for (int column = 0; column < 4; ++column) {
            const QVariant expected = qt.value(column);
            const QVariant got = native.value(column);
            SCOPED_TRACE(QStringLiteral("row %1 column %2: %3")
                             .arg(rows)
                             .arg(column)
                             .arg(expected.toString())
                             .toStdString());
            // Types are compared separately because QVariant can find values of different numeric
            // types equal, such as 7 and 7.0.
            EXPECT_EQ(got.typeId(), expected.typeId());
            EXPECT_EQ(got, expected);
            EXPECT_EQ(got.isNull(), expected.isNull());
            EXPECT_EQ(native.isNull(column), qt.isNull(column));
            std::string_view text;
            // A fast accessor may decline by returning false, which is not an error. Only when it
            // answers must it agree with value().
            if (native.asciiText(column, text)) {
                ++fast;
                EXPECT_EQ(QString::fromLatin1(text.data(), qsizetype(text.size())), expected.toString());
            }
            double number = 0;
            if (native.number(column, number)) {
                ++fast;
                EXPECT_EQ(number, expected.toDouble());
            }
            qint64 integer = 0;
            if (native.integer(column, integer)) {
                ++fast;
                EXPECT_EQ(integer, expected.toLongLong());
            }
        }
    }
    EXPECT_EQ(rows, 10);
    // Asked twice, because next() must keep returning false after the end and must not set an
    // error.
    EXPECT_FALSE(native.next());
    EXPECT_FALSE(native.next());
    EXPECT_FALSE(native.lastError().isValid());
    // Without this, accessors that always declined would pass the test unnoticed.
    EXPECT_GT(fast, 0);
}

TEST_F(PacketQueryTest, BindsTextAndNumbersLikeQSqlQuery)
{
    struct Case
    {
        QVariant bound;
        int rows; // of SELECT ... WHERE S = ? OR N = ?
    };
    // The parameter has no affinity of its own, so the column's applies: text "7" matches the
    // number 7 in row 2. A comparison with NULL is never true, so the null string finds nothing,
    // not even row 3.
    const Case cases[] = {
        {QVariant(QStringLiteral("abc")), 1},
        {QVariant(QStringLiteral("Pó Ação")), 1},
        {QVariant(qint64(7)), 1},
        {QVariant(12.5), 1},
        {QVariant(QStringLiteral("7")), 1}, // text compared with a NUMERIC column's affinity
        {QVariant(QMetaType::fromType<QString>()), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bound.toString().toStdString());
        // Both access modes must give the same counts, so the Qt path is held to the same rules as
        // the native one.
        for (const PacketQuery::Access access : {PacketQuery::Access::Native, PacketQuery::Access::QtOnly}) {
            PacketQuery query(mDb, access);
            ASSERT_TRUE(query.prepare(QStringLiteral("SELECT ID FROM T WHERE S = ? OR N = ?")));
            // The statement has two placeholders, so the same value is bound once for each.
            query.addBindValue(c.bound);
            query.addBindValue(c.bound);
            ASSERT_TRUE(query.exec());
            int rows = 0;
            while (query.next())
                ++rows;
            EXPECT_EQ(rows, c.rows);
        }
    }
}

TEST_F(PacketQueryTest, ErrorsAndEmptyResults)
{
    for (const PacketQuery::Access access : {PacketQuery::Access::Native, PacketQuery::Access::QtOnly}) {
        PacketQuery bad(mDb, access);
        EXPECT_FALSE(bad.prepare(QStringLiteral("SELECT NOPE FROM T")));
        EXPECT_TRUE(bad.lastError().databaseText().contains(QStringLiteral("NOPE")))
            << bad.lastError().databaseText().toStdString();
        // After a failed prepare, exec() and next() must return false rather than run anything.
        EXPECT_FALSE(bad.exec());
        EXPECT_FALSE(bad.next());

        // No rows is not an error: exec() succeeds, next() is false at once and lastError() stays
        // invalid, which is how a caller tells it from a failure.
        PacketQuery empty(mDb, access);
        ASSERT_TRUE(empty.prepare(QStringLiteral("SELECT ID FROM T WHERE ID > 100")));
        ASSERT_TRUE(empty.exec());
        EXPECT_FALSE(empty.next());
        EXPECT_FALSE(empty.lastError().isValid());
    }
}

} // namespace
