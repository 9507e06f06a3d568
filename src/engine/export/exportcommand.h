#pragma once

#include "engine/exportresult.h"

namespace xpl {

class ExportContext;
class TADOIBQuery;

// The export button's command: the six checks, the "Conf" question, the template copy, then
// (guarded) the wait panel, the central purchasing branch, the export of the mode chosen by
// IDSISDOS ("3": regional, else direct) and the result dialog. Declining ends it silently.
// On a failure after the wait panel was shown the progress area, the output table and the wait
// panel are put back to rest. The result tells how it ended, with the tables written and the
// rows rejected; a failure (a check's or the mode's, already shown when it is an EAbort) is kept
// in it rather than raised, and result.rethrowFailure() passes it on where a boundary reports it.
[[nodiscard]] ExportResult ExportCommand(ExportContext &ctx);

// The central purchasing branch of the user's branch (FiliProc), field CDFILIAL: the query
// declared in its four dialects and opened; empty when the branch is unknown.
void openCentralBranch(TADOIBQuery &query);

} // namespace xpl
