#pragma once

#include <QString>

namespace xpl {

class TNetConnection;

// Name of the export configuration file written into an export folder.
inline QString exportConfigFileName()
{
    return QStringLiteral("EXPORTA.CFG");
}

// Writes the export configuration file into the folder, so the branch system can tell what it
// receives. The file is plain ASCII with DOS line ends:
//   [EXPORTACAO]
//   PROGRAMA=XPL04810        screen that exported
//   TABELA=U400.DBF          table written
//   SISTEMA=<IDSISDOS>       general parameter: the branches' system ("3" regional)
//   FILIAL=<branch>          branch the client works for
//   DATA=YYYYMMDD            date of the export
//   HORA=HH:MM:SS            time of the export
//   SERVIDOR=<host>:<port>   application server used
// It replaces an older file atomically and durably (synced before the rename); HostError with
// the system's reason when it cannot, and then no file is left.
void ExportaArqConfig(const QString &folder, const QString &idSisDos, TNetConnection &connection);

} // namespace xpl
