#pragma once

#include "appserver/remotemodule.h"

namespace xpl {

// The regional export's package methods of calls::exportModule. A package is a folder
// below [Packages] Folder (the folder the FTP server serves): FtpPath and the key joined as the
// client joins them (platform/contract/packagepath.h), the key being 23 random characters of
// [A-Za-z0-9]. Only the session that prepared a package may compact or finish it; a user's
// packages on disk are bounded by [Packages] UserQuotaMB.
//
// PreparaExporListPrGR(s region, s centralBranch, d initial, d final, s mode, ref s buyers,
//                      ref s buyers2, ref s lists)
//   writes the region's price rows (lists of the central purchasing branch valid in the region
//   during the period, for the buyers ("T": all) and lists (empty or "T": all)) as ListaPreco.xml
//   (the fields of regionalPackageFields(), platform/contract/exchangefields.h)
//   into a new package folder and answers its key; calls::replyError + reason when it cannot.
CallResult preparaExporListPrGR(CallContext &context, QList<wire::Arg> &args);

// CompactaExpListaPr(ref s package): packs ListaPreco.xml into ExpListaPr.zip in the package
// folder and answers the FTP access string (platform/contract/ftpaccess.h); calls::replyZipError + reason
// when it cannot (the package is then removed).
CallResult compactaExpListaPr(CallContext &context, QList<wire::Arg> &args);

// FinalizaExpListaPr(ref s package): removes the package folder; no reply data.
CallResult finalizaExpListaPr(CallContext &context, QList<wire::Arg> &args);

} // namespace xpl
