#pragma once

#include <QString>

namespace xpl {

class DbfTable;
class ExportRun;

// After an output table was closed: records it (ExportRun::tableWritten) and, when some characters of
// written rows had no place in the table's code page (written as '?') or were control characters
// (written as blanks), says so in one warning that names the table and the first places, since
// the branches would otherwise read altered texts unawares.
void reportTableWritten(const ExportRun &run, const DbfTable &table, const QString &path, int rows);

} // namespace xpl
