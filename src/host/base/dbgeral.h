#pragma once

#include "host/base/messages.h"
#include "platform/core/settings.h"

#include <QString>

namespace xpl {

// The host's general data module: the one connection to the company database that every
// screen's queries run on (the process's default Qt SQL connection), and its own message table.
class TdtmDBGeral
{
public:
    static TdtmDBGeral &instance();

    // Opens (or reopens) the general database; HostError naming the database and the reason.
    void open(const DatabaseSettings &settings);
    void close();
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
