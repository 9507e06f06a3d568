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
        mFile = nullptr;
    }
    if (path.isEmpty())
        return;
    mFile = std::fopen(path.toLocal8Bit().constData(), "ae");
    if (!mFile)
        throw HostError(QStringLiteral("Não foi possível abrir o arquivo de log %1: %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
}

void ServerLog::write(const QString &line)
{
    const QByteArray text =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")).toUtf8() +
        line.toUtf8() + '\n';
    std::lock_guard lock(mMutex);
    std::FILE *out = mFile ? mFile : stderr;
    std::fwrite(text.constData(), 1, size_t(text.size()), out);
    std::fflush(out);
}

} // namespace xpl
