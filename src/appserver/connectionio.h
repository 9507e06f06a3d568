#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <string>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace xpl {

// One accepted socket, plain or TLS, read and written with deadlines: the socket is non-blocking
// and every wait is a poll, so a client that stalls mid-record cannot hold the thread longer than
// the deadline. Owns the socket and closes it when destroyed. One thread at a time.
class ConnectionIo
{
public:
    using Clock = std::chrono::steady_clock;

    // tls: the server's context, or null for plain HTTP. stopping ends every wait for what the
    // peer sends early; a reply being written still goes out whole (within its time-out).
    ConnectionIo(int fd, SSL_CTX *tls, const std::atomic<bool> &stopping);
    ~ConnectionIo();
    ConnectionIo(const ConnectionIo &) = delete;
    ConnectionIo &operator=(const ConnectionIo &) = delete;

    enum class Status
    {
        Ok,
        Closed,  // the peer closed the connection (or the TLS session ended)
        Timeout, // the deadline passed, or (reading) the server is stopping
        Failed,  // socket or TLS error
    };

    // The TLS handshake (nothing for plain HTTP).
    Status handshake(Clock::time_point deadline);
    // Appends what arrives (at most max bytes) to out once something is readable.
    Status readSome(std::string &out, size_t max, Clock::time_point deadline);
    // Writes all of data; each wait for the socket to drain may take at most timeoutMs.
    bool writeAll(const char *data, size_t size, int timeoutMs);
    // Writes what the socket takes of data before the deadline: the bytes written (0: none before
    // the deadline), -1 once the connection failed.
    long writeSome(const char *data, size_t size, Clock::time_point deadline);
    // Tells the peer nothing more will come (TLS close_notify, then the write side shut), so it
    // reads an answer to the end while this side still takes what it is sending.
    void finishWrites();
    // True once the socket can take more bytes within timeoutMs.
    bool waitWritable(int timeoutMs) const;
    // Ends every wait for what the peer sends, from any thread: the connection is closed as idle.
    void interruptReads();

    int fd() const { return mFd; }
    bool tls() const { return mSsl != nullptr; }
    const std::string &peerIp() const { return mPeerIp; }
    int peerPort() const { return mPeerPort; }
    // "ip:port", with the IPv6 address in brackets.
    QString peer() const;

private:
    enum class Wait
    {
        EndsOnStop, // waiting for the peer: a stopping server stops waiting
        Whole,      // writing a reply: only the deadline ends the wait
    };
    bool waitFor(short events, Clock::time_point deadline, Wait wait) const;

    int mFd;
    SSL *mSsl = nullptr;
    const std::atomic<bool> &mStopping;
    std::string mPeerIp;
    int mPeerPort = 0;
};

} // namespace xpl
