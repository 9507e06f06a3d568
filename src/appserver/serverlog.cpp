/*
 * Formats log lines and appends them to one output, the opened file or else standard error.
 * write() and call() escape their text and hand it to append(), which adds the time and holds the
 * mutex while writing. open() takes the same mutex, so the output can be switched while other
 * threads log.
 */
#include "appserver/serverlog.h"

#include "platform/core/hosterror.h"

#include <QDateTime>
#include <cerrno>
#include <cstring>

namespace xpl {

ServerLog::~ServerLog()
{
    if (mFile)
        std::fclose(mFile);
}

void ServerLog::open(const QString &path)
{
    std::lock_guard lock(mMutex);
    if (mFile) {
        std::fclose(mFile);
        // Cleared before the path is looked at, so an empty path or a failed open leaves append()
        // with standard error and not a closed file.
        mFile = nullptr;
    }
    if (path.isEmpty())
        return;
    mFile = std::fopen(path.toLocal8Bit().constData(), "ae");
    if (!mFile)
        throw HostError(QStringLiteral("Não foi possível abrir o arquivo de log %1: %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
}

QString ServerLog::escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The backslash is escaped too, so a literal \n in the text stays distinct from an escaped
        // line feed.
        if (u == '\\') {
            out += QLatin1String("\\\\");
        } else if (u == '\n') {
            out += QLatin1String("\\n");
        } else if (u == '\r') {
            out += QLatin1String("\\r");
        } else if (u == '\t') {
            // Covers the remaining C0 controls, DEL and the C1 range; the escape character 0x1b
            // becomes \x1b.
            out += QLatin1String("\\t");
        } else if (u < 0x20 || (u >= 0x7f && u < 0xa0)) {
            out += QStringLiteral("\\x%1").arg(unsigned(u), 2, 16, QLatin1Char('0'));
        } else if (u == 0x2028 || u == 0x2029) {
            out += QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

void ServerLog::write(const QString &line)
{
    append(escaped(line));
}

void ServerLog::call(const RequestContext &context, const QString &call, const QString &outcome, qint64 ms)
{
    // Fields are separated by blanks, so a blank inside one is escaped too.
    const auto field = [](const QString &value) {
        // An empty field becomes "-", which keeps the later fields in their positions.
        return value.isEmpty() ? QStringLiteral("-")
                               : escaped(value).replace(QLatin1Char(' '), QLatin1String("\\x20"));
    };
    append(QStringLiteral("%1 %2 %3 %4 %5 ms")
               .arg(field(context.peer), field(context.user), field(call), escaped(outcome))
               .arg(ms));
}

void ServerLog::append(const QString &escapedLine)
{
    const QByteArray text =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")).toUtf8() +
        escapedLine.toUtf8() + '\n';
    std::lock_guard lock(mMutex);
    std::FILE *out = mFile ? mFile : stderr;
    std::fwrite(text.constData(), 1, size_t(text.size()), out);
    // Flushed line by line, so finished lines do not linger in the stdio buffer if the process
    // dies.
    std::fflush(out);
}

} // namespace xpl
