// The general database of the host and of xplexport is held only while a query runs: an idle
// client keeps no connection of the database server's limited number.

#include "host/base/dbgeral.h"
#include "platform/core/hosterror.h"
#include "platform/sql/adoibquery.h"
#include "platform/sql/database.h"
#include "support/postgrestest.h"
#include "support/testdatabase.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

using namespace xpl;

namespace {

const QString observerName = QStringLiteral("dbgeral-observer");

// Connections to the server of the general database, seen from another connection: for
// PostgreSQL the backends that carry this test's application name, for SQLite whether the
// default connection is open.
class ConnectionCounter
{
public:
    explicit ConnectionCounter(const DatabaseSettings &settings) : mSettings(settings)
    {
        if (settings.driver == QLatin1String("QPSQL"))
            mObserver = openDatabase(settings, observerName);
    }
    ~ConnectionCounter()
    {
        mObserver = QSqlDatabase();
        if (QSqlDatabase::contains(observerName))
            QSqlDatabase::removeDatabase(observerName);
    }
    // A closed connection's backend leaves pg_stat_activity a moment after the close, so the count
    // is taken again for up to 2 s until it is 0; one that is held stays.
    int count()
    {
        int seen = once();
        for (int i = 0; i < 40 && seen != 0; ++i) {
            QThread::msleep(50);
            seen = once();
        }
        return seen;
    }

private:
    int once()
    {
        if (!mObserver.isValid())
            return QSqlDatabase::database(QString::fromLatin1(QSqlDatabase::defaultConnection), false)
                           .isOpen()
                       ? 1
                       : 0;
        QSqlQuery query(mObserver);
        query.prepare(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE application_name = ? "
                                     "AND pid <> pg_backend_pid()"));
        query.addBindValue(qEnvironmentVariable("PGAPPNAME"));
        if (!query.exec() || !query.next())
            return -1;
        return query.value(0).toInt();
    }

    DatabaseSettings mSettings;
    QSqlDatabase mObserver;
};

std::vector<DatabaseSettings> databases(const QString &sqlitePath)
{
    DatabaseSettings sqlite;
    sqlite.database = sqlitePath;
    sqlite.createMissing = true;
    std::vector<DatabaseSettings> list{sqlite};
    if (const std::optional<DatabaseSettings> pg = test::postgresTestSettings())
        list.push_back(*pg);
    return list;
}

int selectedValue()
{
    TADOIBQuery query(QStringLiteral("qryTeste"));
    query.SQL << QStringLiteral("SELECT 42 AS VALOR");
    query.open();
    query.first();
    return int(query.fieldByName(QStringLiteral("VALOR")).asInteger());
}

} // namespace

TEST(GeneralDatabase, HeldOnlyWhileAQueryRuns)
{
    test::ensureApplication();
    // libpq names every connection of this process so, and the observer finds them by it.
    qputenv("PGAPPNAME", QByteArray("xpl-dbgeral-test-") + QByteArray::number(::getpid()));
    QTemporaryDir dir;
    for (const DatabaseSettings &settings : databases(dir.filePath(QStringLiteral("empresa.db")))) {
        SCOPED_TRACE(settings.driver.toStdString());
        ConnectionCounter connections(settings);
        dtmDBGeral().open(settings);
        EXPECT_TRUE(dtmDBGeral().isOpen());
        EXPECT_EQ(connections.count(), 0) << "held right after the start";
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(selectedValue(), 42);
            EXPECT_EQ(connections.count(), 0) << "held after query " << round;
        }
        dtmDBGeral().close();
        EXPECT_FALSE(dtmDBGeral().isOpen());
        EXPECT_THROW(selectedValue(), HostError);
    }
}

TEST(GeneralDatabase, WrongSettingsFailAtTheStartAndLaterQueriesNameTheDatabase)
{
    test::ensureApplication();
    QTemporaryDir dir;
    DatabaseSettings missing;
    missing.database = dir.filePath(QStringLiteral("nenhum.db"));
    EXPECT_THROW(dtmDBGeral().open(missing), HostError);
    EXPECT_FALSE(dtmDBGeral().isOpen());

    // A database that goes away after the start: the next query says which one it could not open.
    DatabaseSettings later;
    later.database = dir.filePath(QStringLiteral("empresa.db"));
    later.createMissing = true;
    openDatabase(later, QStringLiteral("creator")).close();
    QSqlDatabase::removeDatabase(QStringLiteral("creator"));
    later.createMissing = false;
    dtmDBGeral().open(later);
    EXPECT_EQ(selectedValue(), 42);
    ASSERT_TRUE(QFile::remove(later.database));
    try {
        selectedValue();
        ADD_FAILURE() << "a query on a removed database ran";
    } catch (const HostError &error) {
        EXPECT_TRUE(error.text().contains(later.database)) << error.text().toStdString();
    }
    dtmDBGeral().close();
}
