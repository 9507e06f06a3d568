#pragma once

#include "platform/dataset/rowstream.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>

namespace xpl {

// One argument of a remote call: a text value, a text passed by reference (the server's value
// after the call is written back on success), a date (invalid = null) or an integer.
struct ServerArg
{
    enum class Kind
    {
        String,
        Date,
        Integer,
    };

    // A text passed by value.
    static ServerArg value(const QString &text);
    // A text passed by reference; target must outlive the call.
    static ServerArg ref(QString &target);
    // A date; an invalid QDate travels as a null date.
    static ServerArg date(const QDate &date);
    // An integer.
    static ServerArg integer(qint64 value);

    Kind kind = Kind::String;
    QString text;
    QDate dateValue;
    qint64 integerValue = 0;
    QString *target = nullptr; // set for ref()
};

// The outcome of a remote call. On failure error says what failed and what to check.
struct ServerReply
{
    bool ok = false;
    // True when the server answered (its own error when not ok); false when nothing answered.
    bool answered = false;
    QString error;
    QString kind;       // "packet", "text" or "none" when ok
    QByteArray payload; // the raw reply bytes (a data packet for kind "packet")

    // The payload read as UTF-8.
    QString text() const { return QString::fromUtf8(payload); }
};

// Takes a streamed reply (kind "rows") on the thread that made the call, row by row as it
// arrives. It must not use the connection that called it.
class RowReceiver : public RowStreamDecoder::Handler
{
public:
    // The reply's header arrived: the rows the server announces (-1: not said; it may come later
    // as total()). Before fields().
    virtual void started(qint64 count) = 0;
    // Runs about every 50 ms while no data has arrived, e.g. to keep a window painted.
    virtual void waiting() = 0;
};

// A connection to the application server that makes late-bound calls on one named remote
// module (one of platform/contract/servercalls.h) over HTTP. Not thread-safe: one per thread.
class TNetConnection
{
public:
    // A connection to the module serverName, on 127.0.0.1:8211 until told otherwise.
    explicit TNetConnection(QString serverName);
    ~TNetConnection();
    TNetConnection(const TNetConnection &) = delete;
    TNetConnection &operator=(const TNetConnection &) = delete;

    // Off: every failure of call() comes back as an error reply. On: call() throws HostError.
    bool ThrowException = false;
    // Runs before every connect; may change host and port (e.g. from the settings).
    std::function<void(TNetConnection &)> OnBeforeConnect;

    const QString &serverName() const { return mServerName; }
    // Changing the address drops the current connection.
    void setHost(const QString &host);
    QString host() const { return mHost; }
    void setPort(int port);
    int port() const { return mPort; }
    // HTTPS, verifying the server's certificate (and that it names the host) against caFile, a
    // PEM file of trusted authorities, or the system's store when caFile is empty. Off: plain
    // HTTP, for a server on loopback. Changing it drops the current connection.
    void setTls(bool on, const QString &caFile = {});
    bool tls() const { return mTls; }
    // The session token sent with every call (Authorization: Bearer); empty: none.
    void setSessionToken(const QByteArray &token) { mSessionToken = token; }
    const QByteArray &sessionToken() const { return mSessionToken; }
    // Read/write timeout of a call; large exports can take minutes (default 600).
    void setTimeoutSeconds(int seconds);
    int timeoutSeconds() const { return mTimeoutSeconds; }
    // A streamed call fails when no byte of its reply arrives for this long (default 60), so a
    // hung server is found long before the call timeout.
    void setStallTimeoutSeconds(int seconds) { mStallTimeoutSeconds = std::max(1, seconds); }
    int stallTimeoutSeconds() const { return mStallTimeoutSeconds; }
    // Limit of the whole connect check (TCP handshake and the server's answer; default 10), so a
    // server that accepts but never answers does not hold the screen for the call timeout.
    void setConnectTimeoutSeconds(int seconds);
    int connectTimeoutSeconds() const { return mConnectTimeoutSeconds; }

    // Runs OnBeforeConnect and checks that the server answers; throws HostError naming
    // host:port and the cause when it does not. The check keeps the windows painted (uiwait.h).
    void connect();
    bool connected() const { return mConnected; }
    void disconnect();

    // Calls method on the remote module, connecting first when needed; the windows stay painted
    // and user input is discarded while it runs (uiwait.h).
    ServerReply call(const QString &method, std::initializer_list<ServerArg> args);
    ServerReply call(const QString &method, const QList<ServerArg> &args);

    // Calls a method whose reply is a row stream and hands each row to receiver as it arrives,
    // while a helper thread reads the socket, at most kStreamAhead bytes ahead of the receiver.
    // Failures come back as from call() (the server's reason for a failure in mid-stream too);
    // by-reference arguments are written back only when the stream has ended well. An exception
    // of the receiver stops the transfer, drops the connection and passes on. A stream that
    // stops (no byte for the stall time) fails. Abandoning a stream closes the connection under
    // the reading thread at once, whatever the server does.
    ServerReply callRows(const QString &method, const QList<ServerArg> &args, RowReceiver &receiver);
    static constexpr std::size_t kStreamAhead = 4 * 1024 * 1024;

private:
    struct Transport;
    // "Falha na comunicação ... ao chamar <server>.<method>: %1".
    QString failureText(const QString &method) const;
    // The cause of a failed send (an httplib::Error).
    QString transportCause(int error) const;
    QString address() const;
    ServerReply fail(QString error, bool answered = false);
    ServerReply callOnce(const QString &method, const QList<ServerArg> &args);

    QString mServerName;
    QString mHost = QStringLiteral("127.0.0.1");
    int mPort = 8211;
    int mTimeoutSeconds = 600;
    bool mTls = false;
    QString mCaFile;
    int mConnectTimeoutSeconds = 10;
    int mStallTimeoutSeconds = 60;
    bool mConnected = false;
    QByteArray mSessionToken;
    std::unique_ptr<Transport> mTransport;
};

} // namespace xpl
