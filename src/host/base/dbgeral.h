#pragma once

#include "host/base/messages.h"
#include "platform/core/settings.h"

#include <QString>

namespace xpl {

// The host's general data module: the connection to the company database that every screen's
// queries run on (the process's default Qt SQL connection), and its own message table. The
// connection is held only while a query runs (platform/sql/databaselease.h): an idle client holds
// none, so a crowd of clients does not use up the database server's connections.
class TdtmDBGeral
{
public:
    static TdtmDBGeral &instance();

    // Checks that the general database opens (HostError naming the database and the reason),
    // closes it again and lets every query open it from these settings while it runs.
    void open(const DatabaseSettings &settings);
    // Queries find no database any more.
    void close();
    // True between open() and close() (the connection itself is open only during queries).
    bool isOpen() const;

    // Messages of the general data module ("DirTmpErro", ...).
    TMessages msgGeral;

private:
    TdtmDBGeral();
};

// The general data module of the process.
inline TdtmDBGeral &dtmDBGeral()
{
    return TdtmDBGeral::instance();
}

} // namespace xpl
