#include "platform/dbf/posixfile.h"

#include "platform/core/systemreason.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace xpl::dbfio {

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept
{
    if (this != &other) {
        reset();
        mFd = other.release();
    }
    return *this;
}

int UniqueFd::release()
{
    const int fd = mFd;
    mFd = -1;
    return fd;
}

int UniqueFd::reset()
{
    if (mFd < 0)
        return 0;
    const int result = ::close(mFd);
    mFd = -1;
    // close(2) must not be retried on EINTR on Linux: the descriptor is gone either way.
    return result == 0 || errno == EINTR ? 0 : errno;
}

QString systemReason(int error)
{
    return xpl::systemReason(error);
}

int writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

int writeAllAt(int fd, const char *data, size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC;
        data += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return 0;
}

ssize_t readAt(int fd, char *data, size_t size, off_t offset)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, data + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -errno;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

} // namespace xpl::dbfio
