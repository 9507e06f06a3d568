#pragma once

#include "platform/dbf/posixfile.h"

#include <QString>

namespace xpl {

// One export per destination folder at a time: an exclusive lock (flock) on the folder itself,
// held as long as the object lives. Two users or two scheduled runs exporting into one folder
// would otherwise interleave their rows in one table. Where the file system cannot lock a folder
// the lock is taken on the file kDestinationLockName in it, which then stays (removing it would
// let a third export lock a file nobody else sees).
class DestinationLock
{
public:
    // Takes the folder's lock without waiting. When another export holds it, or the lock cannot
    // be taken, shows why through MensErro and ends the action (EAbort); nothing is written.
    explicit DestinationLock(const QString &folder);
    DestinationLock(const DestinationLock &) = delete;
    DestinationLock &operator=(const DestinationLock &) = delete;

private:
    dbfio::UniqueFd mFd;
};

// Name of the lock file in a destination folder.
inline constexpr const char *kDestinationLockName = ".exporta.lock";

} // namespace xpl
