#pragma once

#include "support/ftpserverprocess.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace xpl::test {

// The FTP server serving a packages folder for the regional export, started before the
// application server so that the server's [Packages] settings can name its port.
struct PackageServer
{
    // packageSettings: "default" for a complete [Packages] group, else INI text in which %1
    // stands for the folder and %2 for the FTP address. ftpFaults: fault modes of the FTP server.
    explicit PackageServer(const QString &packageSettings = QStringLiteral("default"),
                           const QStringList &ftpFaults = {});
    QString packagesFolder() const { return root.path() + QStringLiteral("/pacotes"); }

    QTemporaryDir root;
    std::unique_ptr<FtpServerProcess> ftp;
    QString settings; // the server's [Packages] group
};

} // namespace xpl::test
