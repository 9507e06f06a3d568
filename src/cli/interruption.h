#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace xpl {

// SIGINT and SIGTERM end the headless export cleanly: the signal is taken by a watcher thread,
// the export stops at its next row or step (Interrupted), closes its table like any failure (the
// rows written so far stay, no EXPORTA.CFG) and the command exits with 128 + the signal number
// (130, 143). When the export sits in one long blocking call, the watcher ends the process after
// a grace period with the same message and code; the table is valid then too (it is only ever
// replaced by a rename).
class InterruptWatcher
{
public:
    // Blocks both signals in the calling thread (so in every thread created afterwards: call it
    // before any other thread exists) and starts the watcher (thread "xpl-interrupts"), which
    // sleeps until a signal comes or the export is done.
    InterruptWatcher();
    // Wakes the watcher and joins it: the command exits without waiting on it.
    ~InterruptWatcher();
    InterruptWatcher(const InterruptWatcher &) = delete;
    InterruptWatcher &operator=(const InterruptWatcher &) = delete;
};

// Thrown by throwIfInterrupted once a signal arrived.
class Interrupted : public std::exception
{
public:
    explicit Interrupted(int signal);
    int signal() const { return mSignal; }
    int exitCode() const { return 128 + mSignal; }
    QString text() const;
    const char *what() const noexcept override { return mUtf8.constData(); } // text(), UTF-8

private:
    int mSignal;
    QByteArray mUtf8;
};

// Throws Interrupted when SIGINT or SIGTERM arrived; nothing otherwise (and never without a watcher).
void throwIfInterrupted();

} // namespace xpl
