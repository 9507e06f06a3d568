#pragma once

#include <QString>

namespace xpl {

class DbfTable;
class ExportScreen;
class TMessages;
class TNetConnection;

// Puts a fresh copy of the empty template table (same file name, from the host's template
// folder, asked of server) into folder and points the table at the export folder as typed (the screen's
// folder text, whatever folder was). The process's current directory is left at the template folder.
// Before anything in the destination changes, the template is checked (a regular file, a sound
// dBase III header, fields a DOS reader takes). Then the folder's export configuration file is
// removed and the copy replaces the table in one rename (never a half-copied table).
// Every failure is shown through MensErro and ends the action (EAbort):
//   "DIR_N"    the destination is the template folder itself (any spelling of it);
//   "Not_File" no template of the table's name in the template folder;
//   a message naming the template when it cannot be used;
//   the system's reason when the file cannot be copied.
// The table must be closed.
void CopiaArquivos(const ExportScreen &screen, const TMessages &messages, TNetConnection &server,
                   DbfTable &table, const QString &folder);

// Removes the folder's export configuration file (EXPORTA.CFG), which describes the table there:
// it goes before the table is replaced, so it never stands beside a table it does not describe,
// and is written again only after a complete export (ExportaArqConfig). No file: nothing to do.
// A file that cannot be removed is shown through MensErro and ends the action.
void removeExportConfig(const QString &folder);

// Folder + '/' (only when the folder does not end with one) + name.
QString joinPath(const QString &folder, const QString &name);

} // namespace xpl
