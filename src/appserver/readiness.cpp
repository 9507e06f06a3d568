/*
 * Probes the database from a background thread and keeps the last result for status(). mMutex
 * guards the result, its time and the stop flag, but is released during the probe and the
 * callback, so status() does not wait for the database.
 */
#include "appserver/readiness.h"

#include "platform/core/hosterror.h"
#include "platform/sql/database.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <utility>

namespace xpl {

DatabaseReadiness::DatabaseReadiness(DatabaseSettings settings, std::chrono::milliseconds interval,
                                     std::function<void(const Status &)> changed)
    : mSettings(std::move(settings)), mInterval(interval), mChanged(std::move(changed))
{
    mLast.reason = QStringLiteral("banco de dados ainda não verificado");
    // Started last, when the state that run() uses is ready.
    mThread = std::thread([this] { run(); });
}

DatabaseReadiness::~DatabaseReadiness()
{
    {
        // Setting the flag under the mutex keeps run() from missing the wake-up between its test
        // and its sleep. The join then waits for any check under way.
        std::lock_guard lock(mMutex);
        mStopping = true;
    }
    mWake.notify_all();
    mThread.join();
}

DatabaseReadiness::Status DatabaseReadiness::status() const
{
    std::lock_guard lock(mMutex);
    // Three intervals without a finished check: the last one hangs.
    if (mLast.ready && std::chrono::steady_clock::now() - mCheckedAt > 3 * mInterval)
        return Status{false, QStringLiteral("a verificação do banco de dados não termina")};
    return mLast;
}

DatabaseReadiness::Status DatabaseReadiness::check() const
{
    // Its own connection, opened and closed on this thread: an idle check holds none.
    const QString name = QStringLiteral("xplappserver-ready");
    Status result;
    try {
        QSqlDatabase db = openDatabase(mSettings, name);
        QSqlQuery probe(db);
        result.ready = probe.exec(QStringLiteral("SELECT 1")) && probe.next();
        if (!result.ready)
            result.reason = sqlErrorText(probe.lastError());
        // The query must let go of the connection before it is closed and removed.
        probe.finish();
        probe = QSqlQuery();
        db.close();
    } catch (const HostError &error) {
        result.reason = error.text();
    }
    // Outside the try, so the name is freed for the next check after a failure too.
    QSqlDatabase::removeDatabase(name);
    return result;
}

void DatabaseReadiness::run()
{
    bool first = true;
    std::unique_lock lock(mMutex);
    while (!mStopping) {
        lock.unlock();
        const Status now = check();
        lock.lock();
        // Without first, an initial failure would go unreported, because mLast starts as not
        // ready.
        const bool turned = first || now.ready != mLast.ready;
        mLast = now;
        mCheckedAt = std::chrono::steady_clock::now();
        first = false;
        if (turned && mChanged) {
            // Unlocked so that the callback may call status() without deadlock.
            lock.unlock();
            mChanged(now);
            lock.lock();
        }
        mWake.wait_for(lock, mInterval, [this] { return mStopping; });
    }
}

} // namespace xpl
