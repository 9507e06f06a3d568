// Which thread runs each statement of a query, as SQLite itself sees it: every connection opened
// in this process gets a trace hook as it opens (sqlite3_auto_extension), which records the thread
// that opened it and the thread of every statement step. A statement must step only on the thread
// of its own connection, whoever calls the query and however it ends: on a connection opened on
// demand (as the host's) and on one its thread keeps open.

#include "platform/core/hosterror.h"
#include "platform/sql/adoibquery.h"
#include "platform/sql/database.h"
#include "platform/sql/databaselease.h"
#include "support/testdatabase.h"

#include <QCoreApplication>
#include <QSqlDriver>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <sqlite3.h>
#include <thread>
#include <vector>

using namespace xpl;

namespace {

struct Step
{
    bool onOpenersThread; // the step ran on the thread that opened its connection
};

// What the hooks saw, for every connection of the process.
struct Trace
{
    std::mutex mutex;
    std::map<sqlite3 *, std::thread::id> openedOn;
    std::vector<Step> steps;

    void clearSteps()
    {
        const std::lock_guard lock(mutex);
        steps.clear();
    }
};

Trace &trace()
{
    static Trace instance;
    return instance;
}

int onTrace(unsigned type, void *, void *subject, void *)
{
    sqlite3 *connection = type == SQLITE_TRACE_CLOSE
                              ? static_cast<sqlite3 *>(subject)
                              : sqlite3_db_handle(static_cast<sqlite3_stmt *>(subject));
    Trace &t = trace();
    const std::lock_guard lock(t.mutex);
    if (type == SQLITE_TRACE_CLOSE) {
        t.openedOn.erase(connection);
    } else {
        const auto opener = t.openedOn.find(connection);
        t.steps.push_back({opener != t.openedOn.end() && opener->second == std::this_thread::get_id()});
    }
    return 0;
}

int onOpen(sqlite3 *connection, char **, const sqlite3_api_routines *)
{
    {
        Trace &t = trace();
        const std::lock_guard lock(t.mutex);
        t.openedOn[connection] = std::this_thread::get_id();
    }
    sqlite3_trace_v2(connection,
                     SQLITE_TRACE_STMT | SQLITE_TRACE_ROW | SQLITE_TRACE_PROFILE | SQLITE_TRACE_CLOSE,
                     &onTrace, nullptr);
    return SQLITE_OK;
}

// Steps on a thread other than their connection's, described for the failure message.
std::string wrongSteps()
{
    Trace &t = trace();
    const std::lock_guard lock(t.mutex);
    const auto wrong =
        std::count_if(t.steps.begin(), t.steps.end(), [](const Step &step) { return !step.onOpenersThread; });
    return wrong == 0 ? std::string()
                      : std::to_string(wrong) + " of " + std::to_string(t.steps.size()) +
                            " statement steps ran on a thread other than their connection's";
}

std::size_t stepCount()
{
    Trace &t = trace();
    const std::lock_guard lock(t.mutex);
    return t.steps.size();
}

class QueryThread : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&onOpen)); }
    static void TearDownTestSuite() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&onOpen)); }

    void SetUp() override
    {
        mDb = std::make_unique<test::TestDatabase>(test::Backend::Sqlite);
        ASSERT_TRUE(mDb->available());
        // The hook is on the connection the queries name, reachable through the driver's handle.
        const QVariant handle = mDb->db().driver()->handle();
        ASSERT_EQ(qstrcmp(handle.typeName(), "sqlite3*"), 0);
        sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.constData());
        {
            const std::lock_guard lock(trace().mutex);
            ASSERT_EQ(trace().openedOn.count(connection), 1u);
            EXPECT_EQ(trace().openedOn[connection], std::this_thread::get_id());
        }
        DatabaseSettings settings;
        settings.database = mDb->sqlitePath();
        provideOnDemand(kOnDemand, settings);
    }
    void TearDown() override { withdrawOnDemand(kOnDemand); }

    const QString kOnDemand = QStringLiteral("ondemand");
    std::unique_ptr<test::TestDatabase> mDb;
};

TEST_F(QueryThread, EveryStatementStepsOnItsConnectionsThread)
{
    struct Case
    {
        const char *name;
        QStringList sql;
        int rows;          // -1: the query fails
        const char *error; // part of the failure's text
    };
    const Case cases[] = {
        {"rows", {QStringLiteral("SELECT CDFILIAL FROM FILIAL WHERE CDREGIAO = 'SUL'")}, 4, ""},
        {"no rows", {QStringLiteral("SELECT CDFILIAL FROM FILIAL WHERE CDFILIAL = 'none'")}, 0, ""},
        {"fails while stepping",
         {QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3)"),
          QStringLiteral("SELECT ABS(-9223372036854775807 - i) AS X FROM n")},
         -1,
         "integer overflow"},
    };
    for (const QString &connection : {kOnDemand, mDb->connectionName()})
        for (const Case &c : cases) {
            SCOPED_TRACE(connection.toStdString() + ": " + c.name);
            trace().clearSteps();
            TADOIBQuery query(QStringLiteral("qryTeste"), connection);
            query.SQL = c.sql;
            if (c.rows < 0) {
                try {
                    query.open();
                    ADD_FAILURE() << "the query did not fail";
                } catch (const HostError &error) {
                    EXPECT_TRUE(
                        error.text().startsWith(QStringLiteral("Falha ao executar a consulta qryTeste: ")))
                        << error.what();
                    EXPECT_TRUE(error.text().contains(QString::fromLatin1(c.error))) << error.what();
                }
            } else {
                query.open();
                EXPECT_EQ(query.recordCount(), c.rows);
            }
            EXPECT_GT(stepCount(), 0u);
            EXPECT_EQ(wrongSteps(), "");
        }
}

TEST_F(QueryThread, AQueryOnAWorkersOwnConnectionStepsThere)
{
    trace().clearSteps();
    int rows = -1;
    std::thread worker([&] {
        DatabaseSettings settings;
        settings.database = mDb->sqlitePath();
        {
            openDatabase(settings, QStringLiteral("worker"));
            TADOIBQuery query(QStringLiteral("qryFilial"), QStringLiteral("worker"));
            query.SQL = QStringList{QStringLiteral("SELECT CDFILIAL FROM FILIAL")};
            query.open();
            rows = query.recordCount();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("worker"));
    });
    worker.join();
    EXPECT_GT(rows, 0);
    EXPECT_GT(stepCount(), 0u);
    EXPECT_EQ(wrongSteps(), "");
}

TEST_F(QueryThread, TheMainThreadKeepsDeliveringEventsWhileALongQueryRuns)
{
    trace().clearSteps();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(5);
    TADOIBQuery query(QStringLiteral("qryLonga"), kOnDemand);
    query.SQL = QStringList{
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000000)"),
        QStringLiteral("SELECT COUNT(*) AS C FROM n")};
    query.open();
    timer.stop();
    EXPECT_EQ(query.fieldByName(QStringLiteral("C")).asInteger(), 3000000);
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(wrongSteps(), "");
}

} // namespace
