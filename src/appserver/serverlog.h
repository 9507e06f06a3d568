#pragma once

#include <QString>
#include <cstdio>
#include <mutex>

namespace xpl {

// The server's log: one timestamped line per event, to a file or to standard error, safe to
// use from every worker thread. Callers never pass request bodies or passwords.
class ServerLog
{
public:
    ServerLog() = default;
    ~ServerLog();
    ServerLog(const ServerLog &) = delete;
    ServerLog &operator=(const ServerLog &) = delete;

    // Appends to path from now on (empty: standard error); HostError when it cannot be opened.
    void open(const QString &path);
    void write(const QString &line);

private:
    std::mutex mMutex;
    std::FILE *mFile = nullptr; // owned when not stderr
};

} // namespace xpl
