#pragma once

namespace xpl {

class ExportContext;

// The checks guarding an export, in their order: region, initial date, final date, buyers,
// price lists, folder (the dates and the folder mandatory). Each failing check shows its
// message, puts the focus on its control and raises.
void CheckExportInput(ExportContext &ctx);

} // namespace xpl
