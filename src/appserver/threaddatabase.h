#pragma once

#include "platform/core/settings.h"

#include <QSqlDatabase>
#include <QString>
#include <functional>

namespace xpl {

// One database connection per worker thread: Qt connections may only be used by the thread
// that opened them, so each thread opens its own on first use, named after the thread, and
// closes it when the thread ends.
class ThreadDatabase
{
public:
    explicit ThreadDatabase(DatabaseSettings settings) : mSettings(std::move(settings)) {}

    // Marks the start of a call on this thread: the first forCurrentThread() of the call checks
    // that the connection still works and opens a fresh one when it does not.
    void beginCall();
    // The calling thread's connection, opened now when it has none (or lost it);
    // DatabaseFailure with the driver's reason when it cannot be opened.
    QSqlDatabase forCurrentThread();
    // Closes the calling thread's connection so the next call opens a fresh one: after a
    // database failure the connection may be broken (e.g. the server restarted).
    void dropForCurrentThread();
    // Called by dropForCurrentThread(), which runs after every database failure of a call (for the
    // server's metrics). Set before the workers start.
    void setFailureCounter(std::function<void()> counter) { mFailureCounter = std::move(counter); }

    // Opens and closes a connection on the calling thread to check the settings; HostError when
    // the database cannot be opened.
    void check() const;

    const DatabaseSettings &settings() const { return mSettings; }

private:
    DatabaseSettings mSettings;
    std::function<void()> mFailureCounter;
};

} // namespace xpl
