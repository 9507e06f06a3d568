#pragma once

#include <QString>

namespace xpl {

class DbfTable;
class ExportContext;

// After an output table was closed: tells the screen it was written and, when some characters of
// written rows had no place in the table's code page (written as '?') or were control characters
// (written as blanks), says so in one warning that names the table and the first places, since
// the branches would otherwise read altered texts unawares.
void reportTableWritten(ExportContext &ctx, const DbfTable &table, const QString &path, int rows);

} // namespace xpl
