#pragma once

#include <functional>

namespace xpl {

class DbfTable;
class ExportRun;
class TADOIBQuery;
class TNetConnection;
struct ExportSelection;

// The direct export: asks the application server once for the whole price list of the
// selections (GetListaPreco on server, for the central purchasing branch the query found) and
// writes it row by row into table, which CopiaArquivos has
// pointed at a fresh template copy, as the rows stream in (the progress maximum is the row count
// the server sends first; the window is repainted while no row has come). A row whose payment
// terms have no DOS mapping is not written; three lines about it go to the error list instead.
// Hides the wait panel before the first row. Raises (EAbort after "NaoExporta" for an empty
// reply, the server-result check's abort for a server failure, also one in mid-stream, HostError
// from the table) on failure; the caller closes the table then, keeping the rows posted before.
// afterServerWork runs once the server's answer is in whole and good, before the table is closed.
void ExportarDireto(const ExportRun &run, TNetConnection &server, ExportSelection &selection,
                    const TADOIBQuery &centralBranch, DbfTable &table,
                    const std::function<void()> &afterServerWork = {});

} // namespace xpl
