#pragma once

#include <QString>
#include <cstddef>
#include <sys/types.h>

namespace xpl::dbfio {

// Owns one POSIX file descriptor; closes it when destroyed.
class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : mFd(fd) {}
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    UniqueFd(UniqueFd &&other) noexcept : mFd(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept;
    ~UniqueFd() { reset(); }

    int get() const { return mFd; }
    bool isValid() const { return mFd >= 0; }
    int release();
    // Closes the descriptor; returns the errno of close(2), 0 when it succeeded or nothing was open.
    int reset();

private:
    int mFd = -1;
};

// The system's reason for an errno value, as text for a message.
QString systemReason(int error);

// Writes all bytes at the current position (retrying short writes); 0 or the errno of the failure.
int writeAll(int fd, const char *data, size_t size);

// Writes all bytes at offset without moving the position; 0 or the errno of the failure.
int writeAllAt(int fd, const char *data, size_t size, off_t offset);

// Reads up to size bytes from offset; the count read, or -errno.
ssize_t readAt(int fd, char *data, size_t size, off_t offset);

} // namespace xpl::dbfio
