#pragma once

#include "platform/core/settings.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace xpl {

// Whether this instance can serve calls, for GET /ready: a thread of its own opens a connection
// to the company database every interval, runs one statement and closes it again. The answer
// comes from the last check, so it costs nothing and needs no worker; a check that hangs (a
// database server that stopped answering) makes the answer stale, which counts as not ready.
class DatabaseReadiness
{
public:
    struct Status
    {
        bool ready = false;
        QString reason; // why not, for the server's log (may name the database server)
    };
    // changed: called on the checking thread when the answer turns (and after the first check).
    DatabaseReadiness(DatabaseSettings settings, std::chrono::milliseconds interval,
                      std::function<void(const Status &)> changed);
    ~DatabaseReadiness();
    DatabaseReadiness(const DatabaseReadiness &) = delete;
    DatabaseReadiness &operator=(const DatabaseReadiness &) = delete;

    Status status() const;

private:
    void run();
    Status check() const;

    const DatabaseSettings mSettings;
    const std::chrono::milliseconds mInterval;
    const std::function<void(const Status &)> mChanged;
    mutable std::mutex mMutex;
    std::condition_variable mWake;
    bool mStopping = false;
    Status mLast;
    std::chrono::steady_clock::time_point mCheckedAt{};
    std::thread mThread;
};

} // namespace xpl
