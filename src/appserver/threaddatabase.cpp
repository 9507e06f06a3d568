#include "appserver/threaddatabase.h"

#include "appserver/remotemodule.h"
#include "platform/core/hosterror.h"
#include "platform/sql/database.h"

#include <QSqlError>
#include <QSqlQuery>
#include <sstream>
#include <thread>
#include <utility>

namespace xpl {

namespace {

// The name of this thread's connection; removes the connection when the thread ends.
struct ThreadConnection
{
    QString name;
    bool checkBeforeUse = false; // set when a call begins: the connection may have died while idle
    ~ThreadConnection()
    {
        if (name.isEmpty())
            return;
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
};

thread_local ThreadConnection threadConnection;

QString threadConnectionName()
{
    std::ostringstream id;
    id << std::this_thread::get_id();
    return QStringLiteral("xplappserver-%1").arg(QString::fromStdString(id.str()));
}

} // namespace

void ThreadDatabase::beginCall()
{
    threadConnection.checkBeforeUse = true;
}

QSqlDatabase ThreadDatabase::forCurrentThread()
{
    if (!threadConnection.name.isEmpty()) {
        QSqlDatabase db = QSqlDatabase::database(threadConnection.name, false);
        if (db.isOpen() && !std::exchange(threadConnection.checkBeforeUse, false))
            return db;
        // A database server that restarted or dropped the session leaves the connection open on
        // this side until it is used; one cheap statement finds out before the call's own do.
        // A SQLite file cannot go away like that.
        if (db.isOpen() &&
            (db.driverName() != QLatin1String("QPSQL") || QSqlQuery(db).exec(QStringLiteral("SELECT 1"))))
            return db;
    }
    threadConnection.checkBeforeUse = false;
    const QString name = threadConnectionName();
    try {
        QSqlDatabase db = openDatabase(mSettings, name);
        threadConnection.name = name;
        return db;
    } catch (const HostError &error) {
        throw DatabaseFailure(error.text());
    }
}

void ThreadDatabase::dropForCurrentThread()
{
    if (mFailureCounter)
        mFailureCounter();
    if (!threadConnection.name.isEmpty())
        QSqlDatabase::database(threadConnection.name, false).close();
}

void ThreadDatabase::check() const
{
    const QString name = QStringLiteral("xplappserver-check");
    {
        QSqlDatabase db = openDatabase(mSettings, name);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace xpl
