#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <atomic>
#include <map>
#include <mutex>

namespace xpl {

// How a call ended, for its counter.
enum class CallEnd
{
    Ok,      // answered, the whole reply sent
    Error,   // answered with an error (refused session or right, failed method, broken stream)
    Refused, // not run: malformed request
};

// The server's counters for GET /metrics, in the Prometheus text format: calls by method and
// how they ended, call durations as a histogram, rows streamed, open connections, requests
// waiting for a worker, busy workers, failed sign-ins, Argon2id runs, database errors, whether
// the database answers, and the build version. Counts only: no user, address, argument or value is kept.
// Safe to use from every thread.
class ServerMetrics
{
public:
    explicit ServerMetrics(QString version, int workers);
    ServerMetrics(const ServerMetrics &) = delete;
    ServerMetrics &operator=(const ServerMetrics &) = delete;

    // A call has ended after the given time. method: the registered "Server.Method" name, or
    // unknownMethod for names the server does not have (their number is unbounded).
    void callEnded(const QString &method, CallEnd end, qint64 milliseconds);
    static QString unknownMethod();
    void rowsStreamed(qint64 rows);
    void signInFailed();
    void databaseFailed();
    void setDatabaseReachable(bool reachable);

    // Gauges moved by their owners: +1 when one begins, -1 when it ends.
    void connections(int delta) { mConnections += delta; }
    void waitingRequests(int delta) { mWaiting += delta; }
    void busyWorkers(int delta) { mBusy += delta; }

    // The text of GET /metrics (Content-Type contentType()).
    QByteArray render() const;
    static const char *contentType();

    // Upper bounds (seconds) of the duration histogram's buckets, +Inf aside.
    static constexpr std::array<double, 14> bucketBounds{0.005, 0.025, 0.1, 0.25, 0.5, 1,   2.5,
                                                         5,     10,    30,  60,   120, 300, 600};

private:
    struct MethodCounts
    {
        std::array<quint64, 3> ends{}; // by CallEnd
        std::array<quint64, bucketBounds.size()> buckets{};
        quint64 count = 0;
        double sumSeconds = 0;
    };

    const QString mVersion;
    const int mWorkers;
    mutable std::mutex mMutex;
    std::map<QString, MethodCounts> mMethods; // by method name, in the order they are shown
    std::atomic<quint64> mRows = 0;
    std::atomic<quint64> mSignInFailures = 0;
    std::atomic<quint64> mDatabaseFailures = 0;
    std::atomic<int> mDatabaseReachable = -1; // -1: not checked yet
    std::atomic<qint64> mConnections = 0;
    std::atomic<qint64> mWaiting = 0;
    std::atomic<qint64> mBusy = 0;
};

} // namespace xpl

namespace xpl {

// One more on a gauge of ServerMetrics for as long as it lives.
class GaugeHold
{
public:
    using Gauge = void (ServerMetrics::*)(int);
    GaugeHold(ServerMetrics &metrics, Gauge gauge) : mMetrics(metrics), mGauge(gauge)
    {
        (mMetrics.*mGauge)(1);
    }
    ~GaugeHold() { (mMetrics.*mGauge)(-1); }
    GaugeHold(const GaugeHold &) = delete;
    GaugeHold &operator=(const GaugeHold &) = delete;

private:
    ServerMetrics &mMetrics;
    Gauge mGauge;
};

} // namespace xpl
