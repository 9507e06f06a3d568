#pragma once

#include <QString>

namespace xpl {

class ExportContext;

// Where a regional package is fetched from: the pairs of the FTP access string.
struct FtpAccess
{
    QString address;  // "Address": host, or host:port
    QString login;    // "Login"
    QString password; // "Password"; never shown or logged
    QString path;     // "Path": remote prefix, the package key is appended directly
    bool tls = false; // "Security=TLS": explicit TLS (FTPS) on both connections
};

// Reads an FTP access string "Name=value&Name=value...": every '&' ends a pair, the first '='
// of a pair splits name and value, names are compared without regard to case, the first pair of
// a name wins, unknown names are ignored and missing ones give the empty text.
FtpAccess parseFtpAccess(const QString &accessString);

// The package key: the last 23 characters of the package reply.
QString packageKey(const QString &packageReply);

// The local work folder of a package: WorkingDirectory() followed directly by the key. Stops the
// action (MensErro with abort) when the key cannot be a folder name.
QString packageWorkFolder(const QString &packageReply);

// Fetches the package named by the reply from the FTP server of the access string into its work
// folder (created private when missing, "DirTmpErro" with the reason when it cannot be or is not
// this user's) and unpacks it there within the [Transfer] limits. Attempts that fail are logged
// with their reason and retried after Delay(3); after every seventh failure in a row the user is
// asked "Download_Failure": Yes starts a new series, No goes on without the archive. The unpack
// runs either way and raises when there is no usable archive, naming the last attempt's reason.
void GetTableDataFTP(ExportContext &ctx, const QString &accessString, const QString &packageReply);

// The largest ListaPreco.xml the regional export reads ([Transfer] MaxUnpackedMegabytes).
qint64 maxPacketBytes();

// Removes the regular, non-hidden files (and links, never followed) directly inside folder, then
// the folder if it is empty; a link in place of the folder is left alone. Reports nothing: what
// cannot be removed stays.
void Finaliza(const QString &folder);

} // namespace xpl
