#pragma once

#include <QString>

namespace xpl {

class ExportContext;

// The package key: the last 23 characters of the package reply.
QString packageKey(const QString &packageReply);

// The local work folder of a package: WorkingDirectory() followed directly by the key. Stops the
// action (MensErro with abort) when the key cannot be a folder name.
QString packageWorkFolder(const QString &packageReply);

// Fetches the package named by the reply from the FTP server of the access string (its archive
// at packageArchivePath of the access string's Path and the key) into its work folder (created
// when missing, "DirTmpErro" when it cannot be) and unpacks it there. Attempts that fail are
// retried after Delay(3); after every seventh failure in a row the user is asked
// "Download_Failure": Yes starts a new series, No goes on without the archive. The unpack runs
// either way and raises when there is no usable archive.
void GetTableDataFTP(ExportContext &ctx, const QString &accessString, const QString &packageReply);

// Removes the regular, non-hidden files directly inside folder, then the folder if it is empty.
// Reports nothing: what cannot be removed stays.
void Finaliza(const QString &folder);

} // namespace xpl
