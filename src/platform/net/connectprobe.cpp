/*
 * Makes one TCP connect attempt for each address a host resolves to and turns the last failure
 * into text. The name is resolved first, then the addresses are tried in list order; the first
 * success ends the search with an empty text. Nothing is sent over these sockets, and each one is
 * closed before the next attempt begins.
 */
#include "platform/net/connectprobe.h"

#include "platform/core/systemreason.h"

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace xpl {

namespace {

// Owns one socket descriptor.
class SocketHandle
{
public:
    explicit SocketHandle(int fd) : mFd(fd) {}
    ~SocketHandle()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    SocketHandle(const SocketHandle &) = delete;
    SocketHandle &operator=(const SocketHandle &) = delete;
    int fd() const { return mFd; }

private:
    int mFd;
};

// Owns a getaddrinfo() list.
struct AddressList
{
    addrinfo *head = nullptr;
    ~AddressList()
    {
        if (head)
            ::freeaddrinfo(head);
    }
};

// The errno of one attempt, 0 on success.
int tryConnect(const addrinfo &address, int timeoutMs)
{
    SocketHandle socket(
        ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol));
    if (socket.fd() < 0)
        return errno;
    if (::connect(socket.fd(), address.ai_addr, address.ai_addrlen) == 0)
        return 0;
    // EINPROGRESS is the normal answer of a non-blocking connect: the handshake goes on and poll()
    // waits for it. The returned errno is read before the SocketHandle destructor runs close().
    if (errno != EINPROGRESS)
        return errno;
    pollfd wait{socket.fd(), POLLOUT, 0};
    // The limit counts per address: with 10000 ms, a host with two silent addresses takes about 20
    // seconds.
    const int ready = ::poll(&wait, 1, timeoutMs);
    if (ready == 0)
        return ETIMEDOUT;
    if (ready < 0)
        return errno;
    int error = 0;
    socklen_t length = sizeof(error);
    // A refused connection also wakes poll(), so readiness alone proves nothing; SO_ERROR holds
    // the outcome of the handshake.
    if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

} // namespace

QString probeConnectError(const QString &host, int port, int timeoutMs)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    AddressList list;
    const QByteArray service = QByteArray::number(port);
    const int resolved = ::getaddrinfo(host.toUtf8().constData(), service.constData(), &hints, &list.head);
    if (resolved != 0)
        return resolverReason(resolved);
    int lastError = 0;
    for (const addrinfo *address = list.head; address; address = address->ai_next) {
        lastError = tryConnect(*address, timeoutMs);
        if (lastError == 0)
            return {};
    }
    return systemReason(lastError);
}

} // namespace xpl
