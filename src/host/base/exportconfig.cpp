#include "host/base/exportconfig.h"

#include "host/base/environment.h"
#include "platform/core/hosterror.h"
#include "platform/net/netconnection.h"

#include <QDateTime>
#include <QDir>
#include <QSaveFile>

namespace xpl {

void ExportaArqConfig(const QString &folder, const QString &idSisDos, TNetConnection &connection)
{
    const QString path = QDir(folder).filePath(exportConfigFileName());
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
    QSaveFile file(path);
    QByteArray content;
    for (const QString &line : lines)
        content += line.toLatin1() + "\r\n";
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        throw HostError(
            QStringLiteral("Não foi possível gravar o arquivo de configuração da exportação %1: %2")
                .arg(QDir::toNativeSeparators(path), file.errorString()));
}

} // namespace xpl
