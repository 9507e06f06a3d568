#pragma once

#include "appserver/remotemodule.h"

namespace xpl {

struct PriceSelection;

// GetListaPreco(ref s regions, s centralBranch, d initial, d final, s mode, ref s buyers,
//               ref s lists) of "Xpl04810.rdmExportaListaPr": the collected prices of the price
// lists that the central purchasing branch owns, one row per price and region of its list, for
// the lists valid in the region during the period (a null date leaves that side open), the
// selected regions and buyers ("T": all; key lists as 'K1','K2') and price lists (empty or "T":
// all). The row carries the fields of the direct U400.dbf exchange table, stErroFormPgto ("1"
// when some payment term of the price has no DOS code, else "0"), NRCOLEPRECO, NMPRODUTO and
// NMRAZSOCFORN. The mode ("2" for the direct export) does not change the rows.
CallResult getListaPreco(CallContext &context, QList<wire::Arg> &args);

// The SELECT of getListaPreco: its placeholders take the central branch code, then the values of
// selection (PriceSelection::values()); the columns are the reply's fields in order.
QString listaPrecoSql(const PriceSelection &selection);

// The argument kinds of getListaPreco, in order.
QList<wire::ArgKind> listaPrecoArgKinds();

} // namespace xpl
