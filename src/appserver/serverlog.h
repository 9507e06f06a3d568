#pragma once

#include <QString>
#include <cstdio>
#include <mutex>

namespace xpl {

// Who makes a call, for its log line: the caller's address and the signed-in user.
struct RequestContext
{
    QString peer;                       // caller's "ip:port"
    QString user = QStringLiteral("-"); // signed-in user (or the login a sign-in tried); "-" when none
};

// The server's log: one timestamped line per event, to a file or to standard error, safe to
// use from every worker thread. Control characters in what callers pass are escaped, so a value
// from a request can never start a line of its own. Callers never pass request bodies,
// passwords or session tokens.
class ServerLog
{
public:
    ServerLog() = default;
    ~ServerLog();
    ServerLog(const ServerLog &) = delete;
    ServerLog &operator=(const ServerLog &) = delete;

    // Appends to path from now on (empty: standard error); HostError when it cannot be opened.
    void open(const QString &path);
    // A line about the server itself (start, stop, faults).
    void write(const QString &line);
    // The line of one call: "<peer> <user> <call> <outcome> <ms> ms". call names server and method
    // (or the refused request), outcome starts with "ok", "erro" or "recusada".
    void call(const RequestContext &context, const QString &call, const QString &outcome, qint64 ms);

    // text with backslash, control and line-separator characters written as \\, \n, \xNN, \uNNNN.
    static QString escaped(const QString &text);

private:
    void append(const QString &escapedLine);

    std::mutex mMutex;
    std::FILE *mFile = nullptr; // owned when not stderr
};

} // namespace xpl
