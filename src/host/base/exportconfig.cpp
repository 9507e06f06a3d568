/*
 * Builds the small text file that accompanies an exported table and puts it in the export folder.
 * The lines are first collected in memory from the caller's system id, the branch, one clock
 * reading and the connection's host and port, then turned into bytes and handed over in a single
 * write. A failure reaches the caller as a HostError that names the path and the system's reason.
 */
#include "host/base/exportconfig.h"

#include "host/base/environment.h"
#include "platform/core/hosterror.h"
#include "platform/net/netconnection.h"

#include "platform/dbf/posixfile.h"
#include <QDateTime>
#include <QDir>

namespace xpl {

void ExportaArqConfig(const QString &folder, const QString &idSisDos, TNetConnection &connection)
{
    const QString path = QDir(folder).filePath(exportConfigFileName());
    // Read once, so DATA and HORA describe the same instant; two readings around midnight could
    // pair the old day with the new time.
    const QDateTime now = QDateTime::currentDateTime();
    const QStringList lines = {
        QStringLiteral("[EXPORTACAO]"),
        QStringLiteral("PROGRAMA=XPL04810"),
        QStringLiteral("TABELA=U400.DBF"),
        QStringLiteral("SISTEMA=") + idSisDos,
        QStringLiteral("FILIAL=") + FiliProc(),
        QStringLiteral("DATA=") + now.toString(QStringLiteral("yyyyMMdd")),
        QStringLiteral("HORA=") + now.toString(QStringLiteral("HH:mm:ss")),
        QStringLiteral("SERVIDOR=%1:%2").arg(connection.host()).arg(connection.port()),
    };
    QByteArray content;
    // Each line ends in CR LF, the last one included.
    for (const QString &line : lines)
        content += line.toLatin1() + "\r\n";
    // Every write checked, synced, then renamed into place: the branch system never reads a
    // partial or empty file (QSaveFile::commit() can report success after a failed write).
    if (const int error = dbfio::writeFileDurably(path, content, 0644))
        throw HostError(
            QStringLiteral("Não foi possível gravar o arquivo de configuração da exportação %1: %2.\n"
                           "A tabela foi gravada, mas sem este arquivo o sistema das unidades não a "
                           "reconhece como exportada; libere espaço no disco e exporte novamente.")
                .arg(QDir::toNativeSeparators(path), dbfio::systemReason(error)));
}

} // namespace xpl
