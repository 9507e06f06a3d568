#pragma once

// Shared pieces of the database tests: a Qt application object (driver plugins need one), the
// company database on SQLite in a temporary folder, or on the PostgreSQL server named by
// XPL_TEST_PG ("host=... port=... dbname=... user=... [password=...]") in a private schema
// that is dropped afterwards.

#include "platform/core/settings.h"
#include "support/backend.h"

#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace xpl::test {

// Creates a QCoreApplication when the test has none.
void ensureApplication();

QString sourceDbDir(); // the db/ folder of the source tree

// A company database with schema and demo data, open as a Qt connection.
class TestDatabase
{
public:
    // Creates it; nullopt settings for Postgres means "skip" (check available()).
    explicit TestDatabase(Backend backend, const QString &connectionName = QStringLiteral("xpltest"));
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    bool available() const { return mAvailable; }
    QSqlDatabase db() const;
    const QString &connectionName() const { return mConnectionName; }
    const QString &sqlitePath() const { return mSqlitePath; }

private:
    QString mConnectionName;
    std::unique_ptr<QTemporaryDir> mDir;
    QString mSqlitePath;
    QString mSchema; // PostgreSQL schema of this test
    bool mAvailable = false;
};

} // namespace xpl::test
