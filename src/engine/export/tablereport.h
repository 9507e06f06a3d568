#pragma once

#include <QString>

namespace xpl {

class DbfTable;
class ExportContext;

// A table of the export was written: kept in the context's result and told to the screen.
void recordTableWritten(ExportContext &ctx, const QString &path, int rows);

// After an output table was closed: records it (recordTableWritten) and, when some characters of
// written rows had no place in the table's code page (written as '?') or were control characters
// (written as blanks), says so in one warning that names the table and the first places, since
// the branches would otherwise read altered texts unawares.
void reportTableWritten(ExportContext &ctx, const DbfTable &table, const QString &path, int rows);

} // namespace xpl
