#include "support/packageserver.h"

#include <QDir>

namespace xpl::test {

PackageServer::PackageServer(const QString &packageSettings, const QStringList &ftpFaults)
{
    QDir(root.path()).mkpath(QStringLiteral("pacotes"));
    FtpServerOptions options;
    options.root = root.path();
    options.password = QStringLiteral("xplftp");
    options.extraArgs = ftpFaults;
    // The server resolves paths against its current folder, which it inherits: an earlier
    // export left ours at a template folder that is gone by now.
    QDir::setCurrent(root.path());
    ftp = std::make_unique<FtpServerProcess>(options);
    QString error;
    if (!ftp->start(&error))
        qFatal("FTP server: %s", qPrintable(error));
    settings = packageSettings == QLatin1String("default")
                   ? QStringLiteral("[Packages]\nFolder=%1\nFtpAddress=%2\nFtpLogin=xpl\nFtpPassword=xplftp\n"
                                    "FtpPath=pacotes/\n")
                         .arg(root.path(), ftp->address())
                   : QString(packageSettings)
                         .replace(QStringLiteral("%1"), root.path())
                         .replace(QStringLiteral("%2"), ftp->address());
}

} // namespace xpl::test
