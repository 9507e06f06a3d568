#pragma once

namespace xpl {

class ExportContext;

// The export button's command: the six checks, the "Conf" question, the template copy, then
// (guarded) the wait panel, the central purchasing branch, the export of the mode chosen by
// IDSISDOS ("3": regional, else direct) and the result dialog. Declining ends it silently.
// On a failure after the wait panel was shown the progress area, the output table and the wait
// panel are put back to rest and the same exception is raised again.
void ExportCommand(ExportContext &ctx);

} // namespace xpl
