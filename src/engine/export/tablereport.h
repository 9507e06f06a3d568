#pragma once

#include <QString>

namespace xpl {

class DbfTable;
class ExportContext;

// After an output table was closed: tells the screen it was written and, when some characters
// had no place in the table's code page (written as '?'), says so in a warning that names the
// table and the first places, since the branches would otherwise read altered names unawares.
void reportTableWritten(ExportContext &ctx, const DbfTable &table, const QString &path, int rows);

} // namespace xpl
