#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace xpl {

// The bytes of one reply between the worker that produces them and the connection's thread that
// sends them, so a client that reads slowly holds its connection's thread and never a worker.
// Up to memoryLimit bytes wait in memory; beyond that they go to an unnamed temporary file (made
// owner-only, gone when closed), so the worker finishes at its own pace with memory bounded. When
// the server's temporary files together reach their limit, or a file cannot be written, the
// worker waits for its reader instead. One producer thread, one consumer thread.
class ReplyBuffer
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kDefaultMemoryLimit = 256 * 1024;

    explicit ReplyBuffer(std::size_t memoryLimit = kDefaultMemoryLimit);
    ~ReplyBuffer();
    ReplyBuffer(const ReplyBuffer &) = delete;
    ReplyBuffer &operator=(const ReplyBuffer &) = delete;

    // Producer: appends data; false once the consumer has abandoned the reply (nothing more goes out).
    bool write(const char *data, std::size_t size);
    // Producer: the reply is complete.
    void finish();
    // True once abandon() was called.
    bool abandoned() const;
    // Why the reply was abandoned, for the producer's log line; empty while it was not.
    QString abandonReason() const;

    enum class Wait
    {
        Data,     // next() has bytes
        Finished, // everything was sent and the producer is done
        Timeout,  // the deadline passed with nothing new
    };
    // Consumer: waits until bytes are ready, the reply is complete, or the deadline.
    Wait waitForData(Clock::time_point deadline);
    // Consumer: the bytes ready to send next (empty when none); valid until consume().
    std::string_view next();
    // Consumer: the first size bytes of next() went out.
    void consume(std::size_t size);
    // Consumer: nothing more will be sent; the producer's next write fails. True when the producer
    // had not finished yet.
    bool abandon(const QString &reason);

    // Bytes in temporary files of every reply of the process, and their limit ([Server]
    // ReplySpoolMB; set once before the server starts).
    static std::size_t spooledBytes();
    static void setSpoolLimit(std::size_t bytes);

private:
    bool spill(std::unique_lock<std::mutex> &lock, const char *data, std::size_t size);
    std::size_t pendingInMemory() const { return mMemory.size() - mMemoryRead; }

    const std::size_t mMemoryLimit;
    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::string mMemory;
    std::size_t mMemoryRead = 0;
    int mFile = -1;         // the temporary file, once the memory was full
    bool mSpilling = false; // writes go to the file until it has been read to its end
    std::size_t mFileWritten = 0;
    std::size_t mFileRead = 0;
    bool mFileBroken = false; // none could be made, or the disk is full: memory only
    // The consumer's own: the bytes next() took out, and how many of them went out.
    std::string mOut;
    std::size_t mOutRead = 0;
    bool mFinished = false;
    bool mAbandoned = false;
    QString mAbandonReason;
};

} // namespace xpl
