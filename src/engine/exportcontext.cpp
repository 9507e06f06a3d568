/*
 * Ties the context to its caller's screen and message table, which must outlive it.
 */
#include "engine/exportcontext.h"

namespace xpl {

ExportContext::ExportContext(ExportScreen &screen, const TMessages &messages)
    : mScreen(screen), mMessages(messages)
{
    netExportListPr.ThrowException = false;
    tblU400.setTableName(QStringLiteral("U400.dbf"));
}

} // namespace xpl
