#pragma once

#include <QDeadlineTimer>
#include <QString>
#include <memory>

namespace xpl {

// Time limits of one FTP session, in seconds.
struct FtpTimeouts
{
    int connectSeconds = 30;  // TCP connect of the control connection
    int acceptSeconds = 30;   // wait for the server to open the active-mode data connection
    int responseSeconds = 60; // wait for each server reply
    int stallSeconds = 60;    // a transfer that moves no byte for this long is abandoned
};

// How the control and data connections are protected.
struct FtpSecurity
{
    bool tls = false; // explicit TLS (AUTH TLS) on the control and data connections, or no transfer
    QString caFile;   // certificates trusted for the server; empty: the system's
};

// Address of an FTP server as typed in the settings.
struct FtpHostAddress
{
    QString host;      // name or address, without brackets
    int port = 21;     // 21 unless the text names another
    bool ipv6 = false; // host is an IPv6 literal
};

// Parses "host", "host:port", "[v6]:port", "[v6]" or a bare IPv6 literal; HostError when malformed.
FtpHostAddress parseFtpHost(const QString &address);

// Downloads files by FTP in active mode, binary, with the credentials kept out of every message,
// optionally over explicit TLS (FTPS).
// Remote paths are relative to the login folder ("pacotes/x.zip"); a path starting with '/' is
// absolute from the server's root (the client first changes to "/").
class FtpClient
{
public:
    FtpClient();
    ~FtpClient();
    FtpClient(const FtpClient &) = delete;
    FtpClient &operator=(const FtpClient &) = delete;

    // Sets the server: "host", "host:port", "[v6]:port" or "[v6]"; takes effect on the next connect.
    void setHost(const QString &address);
    // Sets the login user.
    void setUserId(const QString &user);
    // Sets the login password; it never appears in a message.
    void setPassword(const QString &password);
    // Sets the time limits used from the next request on.
    void setTimeouts(const FtpTimeouts &t);
    // Every request must end before deadline (a HostError once it has passed); forever by default.
    void setDeadline(const QDeadlineTimer &deadline);
    // A download of more than maxBytes (0: no limit) stops with a HostError and leaves no file; a
    // size the server announces is trusted only downwards: more bytes than announced stop it too.
    void setSizeLimit(qint64 maxBytes);
    // Sets TLS for the next connect.
    void setSecurity(const FtpSecurity &security);
    // Connects and logs in, keeping the session for the downloads; HostError on failure.
    void connect();
    // Transfers are binary (TYPE I); text mode is not offered, this states it for the caller.
    void setBinaryMode();
    // Downloads remotePath into localPath (replaced only when complete); HostError on failure.
    void download(const QString &remotePath, const QString &localPath);
    // True after a good connect/download until disconnect or a failure.
    bool connected() const;
    // Closes the session.
    void disconnect();
    // libcurl's code of the last request (0 when it succeeded).
    int lastCurlCode() const;
    // The server's last reply line of the last request, empty when none came.
    QString lastServerReply() const;

private:
    struct Session;
    // Connects and logs in; a failure's text starts with context.
    void openSession(const QString &context);
    // The user's text for a failed request: context, libcurl's text and code, the server's reply.
    QString failureText(const QString &context, int code) const;
    // failureText, or the deadline's own text when the attempt ran out of time.
    QString deadlineText(const QString &context, int code) const;

    std::unique_ptr<Session> mSession;
    QString mHostText;
    QString mUser;
    QString mPassword;
    FtpTimeouts mTimeouts;
    QDeadlineTimer mDeadline{QDeadlineTimer::Forever};
    qint64 mSizeLimit = 0;
    FtpSecurity mSecurity;
    bool mConnected = false;
    int mLastCurlCode = 0;
    QString mLastReply;
};

} // namespace xpl
