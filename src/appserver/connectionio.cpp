/*
 * Reads and writes one socket, plain or TLS, by trying the operation first and polling only when
 * it would block, then trying again. For TLS, handshake has to succeed before data is read or
 * written, because SSL_accept is what puts the session in the server role. Waits during the
 * handshake and reads also end when the shared stop flag is set, while waits during writes run on
 * to their deadline.
 */
#include "appserver/connectionio.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace xpl {

namespace {

// Waits are cut into slices so a stopping server is noticed soon.
constexpr int pollSliceMs = 200;

// Length of the next poll, from 0 to pollSliceMs: 1500 ms left gives 200, 50 ms left gives 50, and
// a deadline already passed gives 0, which makes poll return at once.
int remainingMs(ConnectionIo::Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - ConnectionIo::Clock::now()).count();
    return int(std::clamp<long long>(left, 0, pollSliceMs));
}

} // namespace

// Takes over fd, and keeps only a reference to stopping, so the flag must outlive this object. If
// the peer's address cannot be read, the IP stays empty and the port 0.
ConnectionIo::ConnectionIo(int fd, SSL_CTX *tls, const std::atomic<bool> &stopping)
    : mFd(fd), mStopping(stopping)
{
    const int flags = ::fcntl(mFd, F_GETFL, 0);
    ::fcntl(mFd, F_SETFL, flags | O_NONBLOCK);
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (::getpeername(mFd, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
        char text[INET6_ADDRSTRLEN] = {};
        if (address.ss_family == AF_INET) {
            const auto *in = reinterpret_cast<const sockaddr_in *>(&address);
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
            mPeerPort = ntohs(in->sin_port);
        } else if (address.ss_family == AF_INET6) {
            const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&address);
            ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text));
            mPeerPort = ntohs(in6->sin6_port);
        }
        mPeerIp = text;
    }
    if (tls) {
        mSsl = SSL_new(tls);
        if (mSsl) {
            SSL_set_fd(mSsl, mFd);
            // A reply goes out in pieces as the socket takes them, from a buffer that moves on.
            SSL_set_mode(mSsl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        }
    }
}

ConnectionIo::~ConnectionIo()
{
    if (mSsl) {
        // A close_notify without waiting for the peer's; the socket is closed right after.
        SSL_shutdown(mSsl);
        // SSL_set_fd leaves the descriptor's ownership here, so SSL_free does not close it and the
        // close below is still needed.
        SSL_free(mSsl);
    }
    ::shutdown(mFd, SHUT_RDWR);
    ::close(mFd);
}

QString ConnectionIo::peer() const
{
    const QString ip = QString::fromStdString(mPeerIp);
    // A colon in the text marks an IPv6 address; without brackets the port would look like one
    // more group of it.
    return ip.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(ip).arg(mPeerPort)
                                         : QStringLiteral("%1:%2").arg(ip).arg(mPeerPort);
}

// True means poll reported something, which may also be a hang-up or socket error; the caller
// finds out by repeating its operation. False covers a stop, a failed poll and a passed deadline
// alike.
bool ConnectionIo::waitFor(short events, Clock::time_point deadline, Wait wait) const
{
    for (;;) {
        if (wait == Wait::EndsOnStop && mStopping.load())
            return false;
        pollfd entry{mFd, events, 0};
        const int ready = ::poll(&entry, 1, remainingMs(deadline));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
        // Checked after the poll, so even an expired deadline gets one immediate look at the
        // socket. An interrupted poll also comes through here, so signals cannot prolong the wait.
        if (Clock::now() >= deadline)
            return false;
    }
}

void ConnectionIo::finishWrites()
{
    // Has to come first: close_notify is itself sent data and could not leave once the write side
    // is shut.
    if (mSsl)
        SSL_shutdown(mSsl);
    ::shutdown(mFd, SHUT_WR);
}

bool ConnectionIo::waitWritable(int timeoutMs) const
{
    return waitFor(POLLOUT, Clock::now() + std::chrono::milliseconds(timeoutMs), Wait::Whole);
}

ConnectionIo::Status ConnectionIo::handshake(Clock::time_point deadline)
{
    if (!mSsl)
        return mFd >= 0 ? Status::Ok : Status::Failed;
    for (;;) {
        // SSL_get_error also looks at the thread's OpenSSL error queue. An old entry left there
        // could make a plain "would block" look like a failure.
        ERR_clear_error();
        const int result = SSL_accept(mSsl);
        if (result == 1)
            return Status::Ok;
        const int error = SSL_get_error(mSsl, result);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            if (!waitFor(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, Wait::EndsOnStop))
                return Status::Timeout;
            continue;
        }
        return result == 0 ? Status::Closed : Status::Failed;
    }
}

// Enlarges out by max, reads into the new space and cuts it back to what arrived: with 100 bytes
// held, max 4096 and 300 received, it goes to 4196 and then 400. Each return after the enlargement
// must trim it, or the caller would see zero bytes as data. One call reads at most 64 KiB, and max
// 0 returns Ok without reading.
ConnectionIo::Status ConnectionIo::readSome(std::string &out, size_t max, Clock::time_point deadline)
{
    max = std::min<size_t>(max, 64 * 1024);
    if (max == 0)
        return Status::Ok;
    const size_t start = out.size();
    out.resize(start + max);
    for (;;) {
        if (mSsl) {
            ERR_clear_error();
            // Tried before polling because OpenSSL may already hold decrypted bytes, which poll on
            // the socket cannot see.
            const int count = SSL_read(mSsl, out.data() + start, int(max));
            if (count > 0) {
                out.resize(start + size_t(count));
                return Status::Ok;
            }
            const int error = SSL_get_error(mSsl, count);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
                if (!waitFor(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, Wait::EndsOnStop))
                    break;
                continue;
            }
            out.resize(start);
            // Only a received close_notify counts as Closed; a TLS connection that ends without
            // one is reported as Failed.
            return error == SSL_ERROR_ZERO_RETURN ? Status::Closed : Status::Failed;
        }
        const ssize_t count = ::recv(mFd, out.data() + start, max, 0);
        if (count > 0) {
            out.resize(start + size_t(count));
            return Status::Ok;
        }
        if (count == 0) {
            out.resize(start);
            return Status::Closed;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            out.resize(start);
            return Status::Failed;
        }
        if (!waitFor(POLLIN, deadline, Wait::EndsOnStop))
            break;
    }
    out.resize(start);
    return Status::Timeout;
}

// Returns after the first piece taken, at most 1 MiB, and the caller moves on by that count. After
// a 0 on a TLS connection the next call must offer the same bytes again, since OpenSSL may have a
// record of them pending; the buffer's address may differ.
long ConnectionIo::writeSome(const char *data, size_t size, Clock::time_point deadline)
{
    size = std::min<size_t>(size, 1 << 20);
    for (;;) {
        if (mSsl) {
            ERR_clear_error();
            const int count = SSL_write(mSsl, data, int(size));
            if (count > 0)
                return count;
            const int error = SSL_get_error(mSsl, count);
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                return -1;
            // TLS can need the opposite direction to go on, so a write may have to wait for input.
            // When the wait fails, the clock separates a passed deadline (0) from a failed poll
            // (-1).
            if (!waitFor(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, Wait::Whole))
                return Clock::now() >= deadline ? 0 : -1;
            continue;
        }
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE, which would by default end the process.
        const ssize_t count = ::send(mFd, data, size, MSG_NOSIGNAL);
        if (count > 0)
            return long(count);
        if (count < 0 && errno == EINTR)
            continue;
        if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return -1;
        if (!waitFor(POLLOUT, deadline, Wait::Whole))
            return Clock::now() >= deadline ? 0 : -1;
    }
}

// Shutting the read side wakes a thread waiting in poll, and its next recv returns 0, so a plain
// readSome reports Closed. The TLS session is left alone because the other thread may be using it.
void ConnectionIo::interruptReads()
{
    ::shutdown(mFd, SHUT_RD);
}

// The deadline is renewed on each turn, so timeoutMs limits a single stall and not the whole
// transfer: with 3000, five waits of 2 s each still succeed after 10 s. On false, part of the data
// may already have been sent.
bool ConnectionIo::writeAll(const char *data, size_t size, int timeoutMs)
{
    while (size > 0) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        if (mSsl) {
            ERR_clear_error();
            const int chunk = int(std::min<size_t>(size, 1 << 20));
            const int count = SSL_write(mSsl, data, chunk);
            if (count > 0) {
                data += count;
                size -= size_t(count);
                continue;
            }
            const int error = SSL_get_error(mSsl, count);
            if ((error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) &&
                waitFor(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, Wait::Whole))
                continue;
            return false;
        }
        const ssize_t count = ::send(mFd, data, size, MSG_NOSIGNAL);
        if (count > 0) {
            data += count;
            size -= size_t(count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(POLLOUT, deadline, Wait::Whole))
            continue;
        return false;
    }
    return true;
}

} // namespace xpl
