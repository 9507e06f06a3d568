#pragma once

#include <QString>
#include <cstdio>
#include <mutex>

namespace xpl {

// Who makes the call being served on this thread. The HTTP layer fills peer and sets it as
// current for the length of the call; the sign-in check fills user. The call's log line shows both.
struct RequestContext
{
    QString peer;                       // caller's "ip:port"
    QString user = QStringLiteral("-"); // signed-in user; "-" when none

    // The context of the call this thread is serving, or null outside a call.
    static RequestContext *current();

    // Makes context current on this thread until the scope ends.
    class Scope
    {
    public:
        explicit Scope(RequestContext &context);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        RequestContext *mPrevious;
    };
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
