/*
 * Passes a reply from the thread that produces it to the one that sends it, keeping a bounded part
 * in memory and the overflow in a temporary file. write() fills memory first, then the file, and
 * waits when neither has room; the sender repeats waitForData, next and consume. Byte order holds
 * because next() empties memory before it reads the file, and write() goes back to memory only
 * once the file is drained. mMutex guards what both sides share, while mOut and mOutRead are
 * touched by the reader alone.
 */
#include "appserver/replybuffer.h"

#include <QDir>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace xpl {

namespace {

constexpr std::size_t chunkSize = 64 * 1024;

// Counts unread file bytes of all buffers together: 4096 << 20 is 4294967296 bytes, or 4 GiB.
std::atomic<std::size_t> spoolLimit = std::size_t(4096) << 20;

std::atomic<std::size_t> &spoolTotal()
{
    static std::atomic<std::size_t> total = 0;
    return total;
}

// An unnamed file in the temporary folder that only this user may read; -1 when none can be made.
int openSpoolFile()
{
    const QByteArray folder = QDir::tempPath().toLocal8Bit();
    // Without a name the file vanishes when its descriptor closes, even if the process dies.
    // O_CLOEXEC keeps it from programs started by exec.
    return ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

} // namespace

// A limit below one chunk is raised to 65536 bytes, so even 0 leaves some memory to work with.
ReplyBuffer::ReplyBuffer(std::size_t memoryLimit)
    : mMemoryLimit(std::max<std::size_t>(memoryLimit, chunkSize))
{
}

ReplyBuffer::~ReplyBuffer()
{
    // Bytes never read would otherwise count against the shared limit for good.
    spoolTotal() -= mFileWritten - mFileRead;
    if (mFile >= 0)
        ::close(mFile);
}

void ReplyBuffer::setSpoolLimit(std::size_t bytes)
{
    spoolLimit = bytes;
}

std::size_t ReplyBuffer::spooledBytes()
{
    return spoolTotal().load();
}

// Needs the lock held. False means that none of this chunk was accepted, so write() offers the
// same bytes again after checking mAbandoned.
bool ReplyBuffer::spill(std::unique_lock<std::mutex> &lock, const char *data, std::size_t size)
{
    // The wait is timed because the total can also fall through another buffer, whose notification
    // does not reach this one's mChanged.
    if (mFileBroken || spoolTotal().load() >= spoolLimit.load()) {
        // No room on disk either: the reader must make room first.
        mChanged.wait_for(lock, std::chrono::milliseconds(100));
        return false;
    }
    for (std::size_t done = 0; done < size;) {
        const ssize_t count = ::pwrite(mFile, data + done, size - done, off_t(mFileWritten + done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            // A full disk: what went out before stays to be read; the rest waits for memory.
            mFileBroken = true;
            return false;
        }
        done += std::size_t(count);
    }
    // Advanced only after the whole chunk is on disk, so next() never sees half of one.
    mFileWritten += size;
    spoolTotal() += size;
    mChanged.notify_all();
    return true;
}

bool ReplyBuffer::write(const char *data, std::size_t size)
{
    std::unique_lock lock(mMutex);
    while (size > 0) {
        if (mAbandoned)
            return false;
        // While the file holds unread bytes, memory is skipped even if it has room, or newer bytes
        // would overtake older ones.
        if (!mSpilling) {
            // With a limit of 65536 and 60000 bytes pending, room is 5536: a write of 8000 puts
            // 5536 in memory and the other 2464 in the file.
            const std::size_t room = mMemoryLimit - std::min(mMemoryLimit, pendingInMemory());
            if (room > 0) {
                const std::size_t take = std::min(size, room);
                mMemory.append(data, take);
                data += take;
                size -= take;
                mChanged.notify_all();
                continue;
            }
            if (mFile < 0 && !mFileBroken) {
                mFile = openSpoolFile();
                mFileBroken = mFile < 0;
            }
            if (mFileBroken) {
                // Without a file only the reader can help: next() frees memory and abandon() ends
                // the wait, and both notify.
                mChanged.wait(lock);
                continue;
            }
            mSpilling = true;
        }
        const std::size_t take = std::min(size, chunkSize);
        if (spill(lock, data, take)) {
            data += take;
            size -= take;
        }
    }
    return true;
}

void ReplyBuffer::finish()
{
    std::lock_guard lock(mMutex);
    mFinished = true;
    mChanged.notify_all();
}

bool ReplyBuffer::abandoned() const
{
    std::lock_guard lock(mMutex);
    return mAbandoned;
}

QString ReplyBuffer::abandonReason() const
{
    std::lock_guard lock(mMutex);
    return mAbandonReason;
}

ReplyBuffer::Wait ReplyBuffer::waitForData(Clock::time_point deadline)
{
    if (mOutRead < mOut.size())
        return Wait::Data;
    std::unique_lock lock(mMutex);
    const auto ready = [this] { return pendingInMemory() > 0 || mFileRead < mFileWritten || mFinished; };
    if (!mChanged.wait_until(lock, deadline, ready))
        return Wait::Timeout;
    // Finished is reported only when nothing is left to read, so bytes written just before
    // finish() still go out.
    return pendingInMemory() > 0 || mFileRead < mFileWritten ? Wait::Data : Wait::Finished;
}

std::string_view ReplyBuffer::next()
{
    // A part not yet consumed is handed out again: after 20000 of 65536 bytes, the view covers the
    // remaining 45536. A view is valid until mOut is refilled.
    if (mOutRead < mOut.size())
        return std::string_view(mOut).substr(mOutRead);
    mOut.clear();
    mOutRead = 0;
    std::lock_guard lock(mMutex);
    if (const std::size_t pending = pendingInMemory(); pending > 0) {
        const std::size_t take = std::min(pending, chunkSize);
        mOut.assign(mMemory, mMemoryRead, take);
        mMemoryRead += take;
        if (mMemoryRead == mMemory.size()) {
            mMemory.clear();
            mMemoryRead = 0;
        } else if (mMemoryRead >= mMemoryLimit / 2) {
            // Erasing moves the unread rest to the front, so it waits until half the limit has
            // been read; with a limit of 1 MiB that is every eighth full chunk.
            mMemory.erase(0, mMemoryRead);
            mMemoryRead = 0;
        }
    } else if (mFileRead < mFileWritten) {
        const std::size_t take = std::min(mFileWritten - mFileRead, chunkSize);
        mOut.resize(take);
        std::size_t done = 0;
        while (done < take) {
            const ssize_t count = ::pread(mFile, mOut.data() + done, take - done, off_t(mFileRead + done));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            done += std::size_t(count);
        }
        mOut.resize(done);
        mFileRead += done;
        spoolTotal() -= done;
        if (done < take) {
            // The file can no longer be read: what is left of the reply is lost, so it ends here.
            spoolTotal() -= mFileWritten - mFileRead;
            mFileRead = mFileWritten;
            mAbandoned = true;
            mAbandonReason = QStringLiteral("o arquivo temporário da resposta não pôde ser lido");
        }
        // Emptying the file gives its disk space back, restarts both offsets at 0 and lets write()
        // use memory again.
        if (mFileRead == mFileWritten) {
            ::ftruncate(mFile, 0);
            mFileRead = mFileWritten = 0;
            mSpilling = false;
        }
    }
    mChanged.notify_all();
    return mOut;
}

void ReplyBuffer::consume(std::size_t size)
{
    mOutRead = std::min(mOut.size(), mOutRead + size);
}

bool ReplyBuffer::abandon(const QString &reason)
{
    std::lock_guard lock(mMutex);
    // The first reason is kept; later calls only wake the waiters.
    if (!mAbandoned) {
        mAbandoned = true;
        mAbandonReason = reason;
    }
    mChanged.notify_all();
    // True when the writer had not yet called finish().
    return !mFinished;
}

} // namespace xpl
