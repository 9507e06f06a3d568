#pragma once

#include "platform/core/settings.h"

#include <QSqlDatabase>
#include <QString>

namespace xpl {

// Connections held only while they are used. A client may sit idle for hours with a screen open,
// and a database server takes a limited number of connections (PostgreSQL 100 by default), so a
// client's connection is opened for its queries and closed when they are done, not kept for the
// whole run.
//
// provideOnDemand() names the settings of a Qt connection; a DatabaseLease of that name opens it
// (if it is not open) and the end of the last lease closes and removes it. A lease of a name that
// was never provided uses that connection as it is (opened by openDatabase and kept open).
// A connection belongs to the thread that opened it: leases of one name are taken on one thread.

// From now on the named connection (empty: Qt's default) is opened by leases from these settings.
// An open connection of that name is closed first.
void provideOnDemand(const QString &connectionName, const DatabaseSettings &settings);
// The named connection is no longer opened on demand; an open one is closed and removed.
void withdrawOnDemand(const QString &connectionName);
// True when the named connection is opened by leases.
bool isProvidedOnDemand(const QString &connectionName);

// The use of a connection for one query or a group of queries.
class DatabaseLease
{
public:
    // Opens the connection when it is provided on demand and not open yet (HostError as
    // openDatabase words it when it cannot be opened).
    explicit DatabaseLease(const QString &connectionName);
    // The last lease of an on-demand connection closes it.
    ~DatabaseLease();
    DatabaseLease(const DatabaseLease &) = delete;
    DatabaseLease &operator=(const DatabaseLease &) = delete;

    // The connection (invalid when the name is unknown).
    QSqlDatabase database() const;

private:
    QString mName;
    quint64 mGeneration = 0; // of the settings it counts against; 0: not counted
};

} // namespace xpl
