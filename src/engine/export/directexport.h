#pragma once

namespace xpl {

class ExportContext;

// The direct export: asks the application server once for the whole price list of the
// selections (GetListaPreco) and writes it row by row into ctx.tblU400, which CopiaArquivos has
// pointed at a fresh template copy. A row whose payment terms have no DOS mapping is not written;
// three lines about it go to the error list instead. Hides the wait panel before the row loop.
// Raises (EAbort after "NaoExporta" for an empty reply, HostError from the table) on failure;
// the caller closes the table then.
void ExportarDireto(ExportContext &ctx);

} // namespace xpl
