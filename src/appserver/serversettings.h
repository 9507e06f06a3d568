#pragma once

#include "platform/core/settings.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace xpl {

// Where regional export packages go and how the branches fetch them. FtpPassword has no
// default: when the file does not set it, the calls that need it answer an error naming it.
struct PackageSettings
{
    QString folder; // the folder the FTP server serves
    QString ftpAddress;
    QString ftpLogin;
    std::optional<QString> ftpPassword;
    QString ftpPath; // the packages' folder below it (platform/contract/packagepath.h)
    qint64 userQuotaBytes = qint64(2048) * 1024 * 1024; // UserQuotaMB: one user's packages on disk
    bool ftpTls = false; // FtpTls=1: the branches fetch by FTPS (the FTP server must offer it)
};

// The application server's settings file (appserver.ini).
struct AppServerSettings
{
    QString path;                                  // the file they came from
    QString address = QStringLiteral("127.0.0.1"); // [Server] Address: loopback unless told otherwise
    int port = 8211;                               // [Server] Port; 0 picks a free port
    int threads = 8;                // [Server] Threads: worker threads, one database connection each
    QString certificate;            // [Server] Certificate: PEM chain; with Key, the server speaks HTTPS only
    QString key;                    // [Server] Key: PEM private key of the certificate
    int maxConnections = 256;       // [Server] MaxConnections: open connections; beyond it 503
    int requestTimeoutSeconds = 30; // [Server] RequestTimeoutSeconds: a request must arrive whole in it
    int idleTimeoutSeconds = 30;    // [Server] IdleTimeoutSeconds: an idle connection is closed after it
    // [Server] MaxConnectionsPerAddress: open connections from one client address (behind a trusted
    // balancer, the address it forwards); default MaxConnections / 8.
    int maxConnectionsPerAddress = 32;
    // [Server] MinSendBytesPerSecond: a client that takes a reply slower than this, over any stretch
    // of SendGraceSeconds, is cut off (0: never).
    int minSendBytesPerSecond = 8192;
    int sendGraceSeconds = 10; // [Server] SendGraceSeconds
    // [Server] ReplySpoolMB: what replies waiting for their readers may take in temporary files
    // together; beyond it the workers wait for the readers.
    int replySpoolMegabytes = 4096;
    // [Server] TrustedProxies: addresses of load balancers (normal form of normalIpAddress()); a
    // call from one of them is taken to come from the last address of its X-Forwarded-For.
    // Empty (the default): the header is ignored.
    QStringList trustedProxies;
    // [Server] MetricsFrom: the addresses that may read GET /metrics (normal form). Empty (the
    // default): loopback callers only, so a monitoring agent on the machine needs no setting.
    QStringList metricsFrom;
    DatabaseSettings database; // [Database]
    PackageSettings packages;  // [Packages]
    int sessionMinutes = 480;  // [Session] LifetimeMinutes: how long a sign-in stays valid
    QString logFile;           // [Log] File; empty: standard error

    // Reads and checks the file; HostError naming the file and the bad setting. Without
    // Certificate and Key the address must be a loopback one: calls carry prices and credentials.
    static AppServerSettings load(const QString &path);

    // The value of a [Packages] setting a call needs (key without group, e.g. "FtpPassword");
    // HostError naming the setting and the file when it is missing or empty.
    QString requiredPackageSetting(const QString &key) const;

    // True when a caller at this address (the connection's peer, never a forwarded one) may read
    // the metrics: listed in MetricsFrom, or, with MetricsFrom empty, a loopback address.
    bool metricsAllowedFrom(const QString &peer) const;
};

// An IPv4 or IPv6 address in one normal text form, so two spellings compare equal; nullopt when
// the text is no IP address.
std::optional<QString> normalIpAddress(const QString &text);

} // namespace xpl
