/*
 * Turns the settings file into a checked AppServerSettings and answers later questions about it.
 * load() starts from the defaults in the structure, overrides them with the file's values and
 * throws a HostError naming the file and the setting at the first value it refuses. Addresses in
 * the lists are brought to one normal spelling, so that metricsAllowedFrom() can compare them as
 * plain strings. The package settings may stay empty at load; requiredPackageSetting() insists on
 * them when one is asked for.
 */
#include "appserver/serversettings.h"

#include "platform/core/hosterror.h"

#include <QRegularExpression>
#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>

namespace xpl {

namespace {

HostError badSetting(const QString &path, const QString &key, const QString &why)
{
    return HostError(QStringLiteral("Configuração inválida em %1: %2 %3.").arg(path, key, why));
}

// 127.0.0.0/8, ::1 and "localhost": only this machine can reach them.
bool isLoopback(const QString &address)
{
    // Accepted by name because inet_pton reads only numeric addresses; no name lookup takes place,
    // so any other host name counts as not loopback.
    if (address.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QByteArray text = address.toLatin1();
    in_addr v4{};
    if (::inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, text.constData(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

} // namespace

AppServerSettings AppServerSettings::load(const QString &path)
{
    const SettingsFile file = SettingsFile::load(path);
    AppServerSettings settings;
    settings.path = file.path();
    settings.address = file.text(QStringLiteral("Server/Address"), settings.address).trimmed();
    if (settings.address.isEmpty())
        throw badSetting(settings.path, QStringLiteral("[Server] Address"), QStringLiteral("está vazio"));

    // An absent key yields the fallback without a range check. A key that is present must hold a
    // number within both bounds, so an empty value is refused rather than replaced by the default.
    const auto boundedInteger = [&](const QString &key, int fallback, int low, int high) {
        if (!file.contains(key))
            return fallback;
        bool ok = false;
        const int value = file.text(key).trimmed().toInt(&ok);
        if (!ok || value < low || value > high)
            throw badSetting(settings.path, key,
                             QStringLiteral("deve ser um número de %1 a %2").arg(low).arg(high));
        return value;
    };
    settings.port = boundedInteger(QStringLiteral("Server/Port"), settings.port, 0, 65535);
    settings.threads = boundedInteger(QStringLiteral("Server/Threads"), settings.threads, 1, 256);
    // Has to be read before MaxConnectionsPerAddress, which uses it as upper bound and an eighth
    // of it as default: 100 gives 12, while 4 would give 0 and is raised to 1.
    settings.maxConnections =
        boundedInteger(QStringLiteral("Server/MaxConnections"), settings.maxConnections, 1, 4096);
    settings.requestTimeoutSeconds = boundedInteger(QStringLiteral("Server/RequestTimeoutSeconds"),
                                                    settings.requestTimeoutSeconds, 1, 3600);
    settings.idleTimeoutSeconds =
        boundedInteger(QStringLiteral("Server/IdleTimeoutSeconds"), settings.idleTimeoutSeconds, 1, 3600);
    // One address may hold a small share of the connections unless told otherwise.
    settings.maxConnectionsPerAddress =
        boundedInteger(QStringLiteral("Server/MaxConnectionsPerAddress"),
                       std::max(1, settings.maxConnections / 8), 1, settings.maxConnections);
    settings.minSendBytesPerSecond = boundedInteger(QStringLiteral("Server/MinSendBytesPerSecond"),
                                                    settings.minSendBytesPerSecond, 0, 1 << 30);
    settings.sendGraceSeconds =
        boundedInteger(QStringLiteral("Server/SendGraceSeconds"), settings.sendGraceSeconds, 1, 3600);
    settings.replySpoolMegabytes =
        boundedInteger(QStringLiteral("Server/ReplySpoolMB"), settings.replySpoolMegabytes, 0, 1024 * 1024);

    settings.certificate = file.pathValue(QStringLiteral("Server/Certificate"));
    settings.key = file.pathValue(QStringLiteral("Server/Key"));
    // True when exactly one of the two is given; the message then names the missing one.
    if (settings.certificate.isEmpty() != settings.key.isEmpty())
        throw badSetting(
            settings.path,
            settings.key.isEmpty() ? QStringLiteral("[Server] Key") : QStringLiteral("[Server] Certificate"),
            QStringLiteral("não foi informado; HTTPS precisa de [Server] Certificate e [Server] Key"));
    // Certificate and key are both set or both empty by now, so testing one is enough. Without
    // TLS, only a loopback address gets past this point.
    if (settings.certificate.isEmpty() && !isLoopback(settings.address))
        throw HostError(
            QStringLiteral("Configuração recusada em %1: [Server] Address %2 não é um endereço de "
                           "loopback e o servidor não tem TLS.\nSem [Server] Certificate e "
                           "[Server] Key o servidor só atende em 127.0.0.1 ou ::1; configure-os "
                           "para atender na rede por HTTPS.")
                .arg(settings.path, settings.address));

    const auto addressList = [&](const QString &key) {
        QStringList list;
        const QStringList items =
            file.text(QStringLiteral("Server/") + key)
                .split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
        for (const QString &item : items) {
            const std::optional<QString> address = normalIpAddress(item);
            if (!address)
                throw badSetting(
                    settings.path, QStringLiteral("[Server] ") + key,
                    QStringLiteral("deve listar endereços IP (\"%1\" não é um)").arg(item.left(60)));
            list.append(*address);
        }
        return list;
    };
    settings.trustedProxies = addressList(QStringLiteral("TrustedProxies"));
    settings.metricsFrom = addressList(QStringLiteral("MetricsFrom"));

    settings.database = file.database();
    if (settings.database.database.isEmpty())
        throw badSetting(settings.path, QStringLiteral("[Database] Database"),
                         QStringLiteral("não foi informado"));

    settings.packages.folder = file.pathValue(QStringLiteral("Packages/Folder"));
    settings.packages.ftpAddress = file.text(QStringLiteral("Packages/FtpAddress"));
    settings.packages.ftpLogin = file.text(QStringLiteral("Packages/FtpLogin"));
    // Set only when the key exists, so an absent password stays distinct from an empty one in the
    // optional.
    if (file.contains(QStringLiteral("Packages/FtpPassword")))
        settings.packages.ftpPassword = file.text(QStringLiteral("Packages/FtpPassword"));
    settings.packages.ftpPath = file.text(QStringLiteral("Packages/FtpPath"));
    // The default is turned from bytes into megabytes for the fallback and the result back into
    // bytes. The cast comes before the multiplication because the upper bound, 1048576 MB, is 2^40
    // bytes and would overflow an int.
    settings.packages.userQuotaBytes =
        qint64(boundedInteger(QStringLiteral("Packages/UserQuotaMB"),
                              int(settings.packages.userQuotaBytes / (1024 * 1024)), 1, 1024 * 1024)) *
        1024 * 1024;
    // The upper bound is one week, 10080 minutes.
    settings.sessionMinutes =
        boundedInteger(QStringLiteral("Session/LifetimeMinutes"), settings.sessionMinutes, 1, 7 * 24 * 60);
    settings.packages.ftpTls = boundedInteger(QStringLiteral("Packages/FtpTls"), 0, 0, 1) == 1;

    settings.logFile = file.pathValue(QStringLiteral("Log/File"));
    return settings;
}

// Parses the text and prints it again, so different spellings of an address become equal:
// "0:0:0:0:0:0:0:1" and "::1" both give "::1". Text that is neither IPv4 nor IPv6, such as a host
// name or an address with a port, gives nullopt.
std::optional<QString> normalIpAddress(const QString &text)
{
    const QByteArray bytes = text.trimmed().toLatin1();
    unsigned char binary[16];
    char normal[INET6_ADDRSTRLEN];
    for (const int family : {AF_INET, AF_INET6}) {
        if (inet_pton(family, bytes.constData(), binary) == 1 &&
            inet_ntop(family, binary, normal, sizeof normal) != nullptr)
            return QString::fromLatin1(normal);
    }
    return std::nullopt;
}

// A configured list replaces the loopback rule instead of adding to it, so local callers must then
// be listed too. peer has to be the bare address without a port, or it cannot be parsed and is
// turned away.
bool AppServerSettings::metricsAllowedFrom(const QString &peer) const
{
    if (!metricsFrom.isEmpty()) {
        const std::optional<QString> address = normalIpAddress(peer);
        return address && metricsFrom.contains(*address);
    }
    if (isLoopback(peer))
        return true;
    // A server listening on an IPv6 socket sees IPv4 loopback callers as ::ffff:127.x.x.x.
    in6_addr v6{};
    const QByteArray text = peer.toLatin1();
    // In a mapped address the last four bytes hold the IPv4 address, so byte 12 is its first
    // octet.
    return ::inet_pton(AF_INET6, text.constData(), &v6) == 1 && IN6_IS_ADDR_V4MAPPED(&v6) &&
           v6.s6_addr[12] == 127;
}

// key is the bare name within [Packages]. A name not listed here leaves value empty and so ends in
// the same HostError as a setting that was not filled in.
QString AppServerSettings::requiredPackageSetting(const QString &key) const
{
    QString value;
    if (key == QLatin1String("Folder"))
        value = packages.folder;
    else if (key == QLatin1String("FtpAddress"))
        value = packages.ftpAddress;
    else if (key == QLatin1String("FtpLogin"))
        value = packages.ftpLogin;
    else if (key == QLatin1String("FtpPassword"))
        value = packages.ftpPassword.value_or(QString());
    else if (key == QLatin1String("FtpPath"))
        value = packages.ftpPath;
    if (value.isEmpty())
        throw HostError(QStringLiteral("A configuração [Packages] %1 não foi informada em %2.\n"
                                       "Inclua-a no arquivo de configuração do servidor de aplicação.")
                            .arg(key, path));
    return value;
}

} // namespace xpl
