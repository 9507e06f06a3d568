#pragma once

#include <QString>

namespace xpl {

// The names and paths of a regional package, the same on the application server (which writes
// the package below its packages folder) and on the client (which fetches it by FTP from the
// folder the FTP server serves).

// A package key: the last characters of PreparaExporListPrGR's reply.
constexpr int packageKeyLength = 23;
// The archive the client downloads, and the data-set file inside it.
inline QString packageArchiveName()
{
    return QStringLiteral("ExpListaPr.zip");
}
inline QString packagePacketName()
{
    return QStringLiteral("ListaPreco.xml");
}

// prefix and name joined by one '/': none is added when the prefix is empty or already ends
// with one, so a folder setting means the same with or without its trailing '/'.
QString joinPackagePath(const QString &prefix, const QString &name);

// The package's folder: the access string's Path (the server's [Packages] FtpPath) joined with
// the key; relative to the folder the FTP server serves.
QString packageFolderPath(const QString &path, const QString &key);
// The package's archive, inside that folder.
QString packageArchivePath(const QString &path, const QString &key);

} // namespace xpl
