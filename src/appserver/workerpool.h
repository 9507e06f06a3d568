#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace xpl {

// A fixed set of worker threads that run jobs in arrival order. Each worker keeps its own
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

    // Queues job for the next free worker and returns at once.
    void post(std::function<void()> job);

private:
    void work();

    std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<std::function<void()>> mJobs;
    bool mStopping = false;
    std::vector<std::thread> mThreads;
};

} // namespace xpl
