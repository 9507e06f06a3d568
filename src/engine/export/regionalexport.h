#pragma once

#include <QtGlobal>

namespace xpl {

class DbfTable;
class ExportRun;
class TADOIBQuery;
class TNetConnection;
struct ExportSelection;

// The regional export: one U400.dbf per region of the selection, below the export folder, each
// from the package the server makes for the region (PreparaExporListPrGR and CompactaExpListaPr on
// server, for the central purchasing branch the query found), fetched by FTP; with the screen's
// branch copy on, copied into a folder per branch. table is the output table. Returns the rows
// written into the region tables.
qint32 ExportarGR(const ExportRun &run, TNetConnection &server, ExportSelection &selection,
                  const TADOIBQuery &centralBranch, DbfTable &table);

// The text, in four dialects, and the field of the region query qryRegiao_Lista: the distinct
// region codes of the branch table that P_CDREGIAO (a key list) names, or every one when
// P_TCDREGIAO is "T".
void declareRegionListQuery(TADOIBQuery &query);

} // namespace xpl
