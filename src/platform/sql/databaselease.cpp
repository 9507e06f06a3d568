/*
 * Keeps one table for the whole process, guarded by a mutex, of the connection names whose
 * settings are known, and counts the leases that use each of them. The first counted lease opens
 * the connection and the last one to end closes and removes it. A lease of a name not in the table
 * only looks the connection up in Qt and is not counted.
 */
#include "platform/sql/databaselease.h"

#include "platform/sql/database.h"

#include <QHash>
#include <mutex>

namespace xpl {

namespace {

struct OnDemand
{
    DatabaseSettings settings;
    int leases = 0;
    quint64 generation = 0; // leases taken before the settings were given again do not count
};

quint64 lastGeneration = 0;

std::mutex registryMutex;
QHash<QString, OnDemand> &registry()
{
    static QHash<QString, OnDemand> connections;
    return connections;
}

QString qtName(const QString &connectionName)
{
    return connectionName.isEmpty() ? QString::fromLatin1(QSqlDatabase::defaultConnection) : connectionName;
}

void closeAndRemove(const QString &name)
{
    if (!QSqlDatabase::contains(name))
        return;
    {
        // The handle lives in its own block because Qt expects no QSqlDatabase copy to be left
        // when removeDatabase() runs; false keeps the lookup from opening a closed connection.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

void provideOnDemand(const QString &connectionName, const DatabaseSettings &settings)
{
    const QString name = qtName(connectionName);
    std::lock_guard lock(registryMutex);
    closeAndRemove(name);
    registry().insert(name, OnDemand{settings, 0, ++lastGeneration});
}

void withdrawOnDemand(const QString &connectionName)
{
    const QString name = qtName(connectionName);
    std::lock_guard lock(registryMutex);
    registry().remove(name);
    closeAndRemove(name);
}

bool isProvidedOnDemand(const QString &connectionName)
{
    std::lock_guard lock(registryMutex);
    return registry().contains(qtName(connectionName));
}

DatabaseLease::DatabaseLease(const QString &connectionName) : mName(qtName(connectionName))
{
    std::lock_guard lock(registryMutex);
    const auto found = registry().find(mName);
    if (found == registry().end())
        return;
    if (found->leases == 0 && !QSqlDatabase::database(mName, false).isOpen())
        openDatabase(found->settings, mName); // throws HostError: nothing counted then
    ++found->leases;
    mGeneration = found->generation;
}

DatabaseLease::~DatabaseLease()
{
    if (mGeneration == 0)
        return;
    std::lock_guard lock(registryMutex);
    const auto found = registry().find(mName);
    // A lease of generation 1 that ends after the settings were given again finds generation 2
    // here, so it neither lowers the new count nor closes the new connection.
    if (found != registry().end() && found->generation == mGeneration && --found->leases == 0)
        closeAndRemove(mName);
}

QSqlDatabase DatabaseLease::database() const
{
    return QSqlDatabase::database(mName, false);
}

} // namespace xpl
