#pragma once

#include <QString>

namespace xpl {

class FtpClient;
class TMessages;

// The package key: the last 23 characters of the package reply.
QString packageKey(const QString &packageReply);

// The local work folder of a package: WorkingDirectory() followed directly by the key. Stops the
// action (MensErro with abort) when the key cannot be a folder name.
QString packageWorkFolder(const QString &packageReply);

// Fetches the package named by the reply from the FTP server of the access string (its archive
// at packageArchivePath of the access string's Path and the key) into its work folder (created
// private when missing, "DirTmpErro" with the reason when it cannot be or is not this user's) and
// unpacks it there within the [Transfer] limits. Attempts that fail are logged with their reason
// and retried after Delay(3); after every seventh failure in a row the user is asked
// "Download_Failure": Yes starts a new series, No goes on without the archive. The unpack runs
// either way and raises when there is no usable archive, naming the last attempt's reason.
// The transfer runs on ftp; the question comes from messages.
void GetTableDataFTP(FtpClient &ftp, const TMessages &messages, const QString &accessString,
                     const QString &packageReply);

// The largest ListaPreco.xml the regional export reads ([Transfer] MaxUnpackedMegabytes).
qint64 maxPacketBytes();

// Removes the regular, non-hidden files (and links, never followed) directly inside folder, then
// the folder if it is empty; a link in place of the folder is left alone. Reports nothing: what
// cannot be removed stays.
void Finaliza(const QString &folder);

} // namespace xpl
