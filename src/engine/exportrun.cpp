/*
 * Stores each event in the result before telling the screen; a moved row is then read from there.
 */
#include "engine/exportrun.h"

namespace xpl {

void ExportRun::tableWritten(const QString &path, int rows) const
{
    mResult.tables.push_back({path, rows});
    mScreen.tableWritten(path, rows);
}

void ExportRun::rowRejected(RejectedRow row) const
{
    mResult.rejectedRows.push_back(std::move(row));
    mScreen.rowRejected(mResult.rejectedRows.back());
}

} // namespace xpl
