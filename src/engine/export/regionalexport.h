#pragma once

namespace xpl {

class ExportContext;

// The regional export: one U400.dbf per region of the selection, below the export folder.
void ExportarGR(ExportContext &ctx);

} // namespace xpl
