/*
 * Runs posted jobs on a fixed set of threads, serving callers in rotation; mMutex guards the
 * queues, the turns and the stop flag.
 */
#include "appserver/workerpool.h"

namespace xpl {

WorkerPool::WorkerPool(int threads)
{
    mThreads.reserve(size_t(threads));
    for (int i = 0; i < threads; ++i)
        mThreads.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(mMutex);
        mStopping = true;
    }
    mWake.notify_all();
    for (std::thread &thread : mThreads)
        thread.join();
}

void WorkerPool::post(const QString &caller, std::function<void()> job)
{
    {
        std::lock_guard lock(mMutex);
        std::deque<std::function<void()>> &queue = mJobs[caller];
        // A caller stands in mTurns once, however many jobs wait; a second entry could outlive its
        // erased queue.
        if (queue.empty())
            mTurns.push_back(caller);
        queue.push_back(std::move(job));
    }
    mWake.notify_one();
}

void WorkerPool::work()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mMutex);
            mWake.wait(lock, [this] { return mStopping || !mTurns.empty(); });
            // Stopping alone does not end a worker: jobs already queued are still run.
            if (mTurns.empty())
                return;
            const QString caller = mTurns.front();
            mTurns.pop_front();
            const auto queue = mJobs.find(caller);
            job = std::move(queue->second.front());
            queue->second.pop_front();
            // With one thread, A's jobs 1, 2, 3 and then B's 4 run as 1, 4, 2, 3.
            if (queue->second.empty())
                mJobs.erase(queue);
            else
                mTurns.push_back(caller); // its next job waits for the other callers' turns
        }
        // Runs unlocked, so jobs may overlap, even one caller's; an escaping exception would
        // terminate the process.
        job();
    }
}

} // namespace xpl
