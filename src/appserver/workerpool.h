#pragma once

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace xpl {

// A fixed set of worker threads that run jobs in arrival order per caller, taking the callers in
// turn: a caller who queued many long calls does not make another's call wait behind all of
// them, only behind the calls already running. Each worker keeps its own
// database connection (ThreadDatabase), so how many calls touch the database at once is the
// number of workers, however many connections are open. Jobs wait in the queue meanwhile; the
// connection that posted one sends its reply as the job produces it (ReplyBuffer).
class WorkerPool
{
public:
    explicit WorkerPool(int threads);
    // Runs the queued jobs, then ends the workers.
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // Queues job of caller (the client's address) for the next free worker and returns at once.
    void post(const QString &caller, std::function<void()> job);

private:
    void work();

    std::mutex mMutex;
    std::condition_variable mWake;
    std::map<QString, std::deque<std::function<void()>>> mJobs; // per caller, in arrival order
    std::deque<QString> mTurns; // the callers with queued jobs, the next to be served first
    bool mStopping = false;
    std::vector<std::thread> mThreads;
};

} // namespace xpl
