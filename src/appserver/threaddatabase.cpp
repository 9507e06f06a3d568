#include "appserver/threaddatabase.h"

#include "appserver/remotemodule.h"
#include "platform/core/hosterror.h"
#include "platform/sql/database.h"

#include <QSqlError>
#include <sstream>
#include <thread>

namespace xpl {

namespace {

// The name of this thread's connection; removes the connection when the thread ends.
struct ThreadConnection
{
    QString name;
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

QSqlDatabase ThreadDatabase::forCurrentThread()
{
    if (!threadConnection.name.isEmpty()) {
        QSqlDatabase db = QSqlDatabase::database(threadConnection.name, false);
        if (db.isOpen())
            return db;
    }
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
