/*
 * Writes the FTP access string and reads it back. Writing joins the values in a fixed order, while
 * reading looks up each name separately, so the order of the pairs does not matter there. Nothing
 * is escaped or checked on writing, so the caller must test the values with isFtpAccessValue
 * first.
 */
#include "platform/contract/ftpaccess.h"

#include <QStringList>

namespace xpl {

namespace {

// The value of the first line whose name (text before its first '=') equals name, ignoring case.
QString valueOf(const QStringList &lines, const QString &name)
{
    for (const QString &line : lines) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        const QStringView lineName = equals < 0 ? QStringView(line) : QStringView(line).left(equals);
        // A value may itself hold '=': "Password=a=b" gives "a=b". A matching line without '='
        // gives the empty text and still ends the search.
        if (lineName.compare(name, Qt::CaseInsensitive) == 0)
            return equals < 0 ? QString() : line.mid(equals + 1);
    }
    return {};
}

} // namespace

bool isFtpAccessValue(const QString &value)
{
    return !value.contains(QLatin1Char('&')) && !value.contains(QLatin1Char('\r')) &&
           !value.contains(QLatin1Char('\n'));
}

QString formatFtpAccess(const FtpAccess &access)
{
    // The four-argument arg() fills every place in one pass, so a login that contains "%3" stays
    // as it is; chained calls would replace it.
    QString text = QStringLiteral("Address=%1&Login=%2&Password=%3&Path=%4")
                       .arg(access.address, access.login, access.password, access.path);
    if (access.tls)
        text += QStringLiteral("&Security=TLS");
    return text;
}

FtpAccess parseFtpAccess(const QString &accessString)
{
    // Every '&' ends a line, as the server joins the pairs.
    QString text = accessString;
    text.replace(QLatin1Char('&'), QStringLiteral("\r\n"));
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    FtpAccess access;
    access.address = valueOf(lines, QStringLiteral("Address"));
    access.login = valueOf(lines, QStringLiteral("Login"));
    access.password = valueOf(lines, QStringLiteral("Password"));
    access.path = valueOf(lines, QStringLiteral("Path"));
    // A missing pair or another value leaves tls false.
    access.tls =
        valueOf(lines, QStringLiteral("Security")).compare(QLatin1String("TLS"), Qt::CaseInsensitive) == 0;
    return access;
}

} // namespace xpl
