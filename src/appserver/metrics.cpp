/*
 * Collects the server's running figures and writes them out as one Prometheus text page. Figures
 * kept per method sit in a map guarded by mMutex, while the single totals and gauges are atomics,
 * so reporting those takes no lock. render() copies the map under the lock and formats the copy
 * afterwards. The atomics are read one by one later, so the figures of one page may come from
 * slightly different moments.
 */
#include "appserver/metrics.h"

#include "platform/auth/secrets.h"

#include <utility>

namespace xpl {

namespace {

// A label value as the text format writes it: backslash, double quote and line feed escaped.
QByteArray labelValue(const QString &text)
{
    QByteArray out;
    // Walking the UTF-8 bytes is enough: bytes of a multi-byte character are 0x80 or above and
    // cannot match these ASCII tests.
    for (const char c : text.toUtf8()) {
        if (c == '\\' || c == '"')
            out += '\\';
        // A line feed is replaced by a backslash and the letter n, since a raw one would end the
        // sample line.
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

// Twelve significant digits without padding: 0.005 gives "0.005" and 600 gives "600". The text of
// a bucket bound becomes its "le" label, so another format here would rename the series.
QByteArray number(double value)
{
    return QByteArray::number(value, 'g', 12);
}

// The names follow the order of CallEnd and the index is not checked, so a new CallEnd value needs
// a name here and a wider MethodCounts::ends.
const char *endName(std::size_t end)
{
    static const char *names[] = {"ok", "error", "refused"};
    return names[end];
}

// help is written unescaped, so it must hold no line feed or backslash.
void header(QByteArray &out, const char *name, const char *type, const char *help)
{
    out += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}

} // namespace

ServerMetrics::ServerMetrics(QString version, int workers) : mVersion(std::move(version)), mWorkers(workers)
{
}

QString ServerMetrics::unknownMethod()
{
    return QStringLiteral("desconhecido");
}

void ServerMetrics::callEnded(const QString &method, CallEnd end, qint64 milliseconds)
{
    const double seconds = double(milliseconds) / 1000.0;
    std::lock_guard lock(mMutex);
    // The first call of a method creates its zeroed entry here. Entries are never removed, so
    // callers must pass unknownMethod() for unregistered names to keep the map bounded.
    MethodCounts &counts = mMethods[method];
    ++counts.ends[std::size_t(end)];
    ++counts.count;
    counts.sumSeconds += seconds;
    // Buckets are cumulative and their bounds inclusive: a call of 300 ms (0.3 s) raises the ten
    // buckets from 0.5 up and leaves the four below. One of 700 s raises none and shows only in
    // count.
    for (std::size_t i = 0; i < bucketBounds.size(); ++i) {
        if (seconds <= bucketBounds[i])
            ++counts.buckets[i];
    }
}

void ServerMetrics::rowsStreamed(qint64 rows)
{
    // A negative value would wrap in the unsigned conversion and make the counter go down.
    if (rows > 0)
        mRows += quint64(rows);
}

void ServerMetrics::signInFailed()
{
    ++mSignInFailures;
}

void ServerMetrics::databaseFailed()
{
    ++mDatabaseFailures;
}

void ServerMetrics::setDatabaseReachable(bool reachable)
{
    mDatabaseReachable = reachable ? 1 : 0;
}

const char *ServerMetrics::contentType()
{
    return "text/plain; version=0.0.4; charset=utf-8";
}

QByteArray ServerMetrics::render() const
{
    QByteArray out;
    header(out, "xpl_build_info", "gauge", "Version of this xplappserver.");
    out += "xpl_build_info{version=\"" + labelValue(mVersion) + "\"} 1\n";

    std::map<QString, MethodCounts> methods;
    {
        // Held for the copy alone, so that building the text does not hold up callEnded().
        std::lock_guard lock(mMutex);
        methods = mMethods;
    }
    header(out, "xpl_calls_total", "counter", "Calls by method and how they ended.");
    for (const auto &[method, counts] : methods) {
        // Outcomes still at zero are written too, so each method shown has its full set of series.
        for (std::size_t end = 0; end < counts.ends.size(); ++end) {
            out += "xpl_calls_total{method=\"" + labelValue(method) + "\",outcome=\"" + endName(end) +
                   "\"} " + QByteArray::number(counts.ends[end]) + '\n';
        }
    }
    header(out, "xpl_call_duration_seconds", "histogram",
           "Time from a call's arrival to its last byte sent.");
    for (const auto &[method, counts] : methods) {
        const QByteArray label = "method=\"" + labelValue(method) + '"';
        for (std::size_t i = 0; i < bucketBounds.size(); ++i) {
            out += "xpl_call_duration_seconds_bucket{" + label + ",le=\"" + number(bucketBounds[i]) + "\"} " +
                   QByteArray::number(counts.buckets[i]) + '\n';
        }
        // The +Inf bucket must equal _count, so both are written from counts.count.
        out += "xpl_call_duration_seconds_bucket{" + label + ",le=\"+Inf\"} " +
               QByteArray::number(counts.count) + '\n';
        out += "xpl_call_duration_seconds_sum{" + label + "} " + number(counts.sumSeconds) + '\n';
        out += "xpl_call_duration_seconds_count{" + label + "} " + QByteArray::number(counts.count) + '\n';
    }

    const auto single = [&out](const char *name, const char *type, const char *help,
                               const QByteArray &value) {
        header(out, name, type, help);
        out += QByteArray(name) + ' ' + value + '\n';
    };
    single("xpl_rows_streamed_total", "counter", "Rows sent in streamed replies.",
           QByteArray::number(mRows.load()));
    single("xpl_open_connections", "gauge", "Client connections open now.",
           QByteArray::number(mConnections.load()));
    single("xpl_waiting_requests", "gauge", "Requests read whole and waiting for a worker.",
           QByteArray::number(mWaiting.load()));
    single("xpl_busy_workers", "gauge", "Workers running a call now.", QByteArray::number(mBusy.load()));
    single("xpl_workers", "gauge", "Worker threads ([Server] Threads).", QByteArray::number(mWorkers));
    single("xpl_signin_failures_total", "counter", "Sign-ins refused or failed.",
           QByteArray::number(mSignInFailures.load()));
    single("xpl_password_hashes_total", "counter",
           "Argon2id runs: one per sign-in, and the stand-in hash for unknown users made at start.",
           QByteArray::number(quint64(secrets::argon2Runs())));
    single("xpl_database_errors_total", "counter", "Calls that failed on a database error.",
           QByteArray::number(mDatabaseFailures.load()));
    // Loaded once, so the test and the printed value agree. Until the first setDatabaseReachable()
    // the metric is left out rather than shown as 0.
    const int reachable = mDatabaseReachable.load();
    if (reachable >= 0)
        single("xpl_database_up", "gauge", "1 when the last readiness check reached the database.",
               QByteArray::number(reachable));
    return out;
}

} // namespace xpl
