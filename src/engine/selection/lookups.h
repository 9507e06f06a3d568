#pragma once

namespace xpl {

class ExportContext;

// The three lookups of the selections, without widgets: the form adds the price-list reset
// and the focus rules around them. Each throws what fails (EAbort after a message shown).

// Reopens qryRegiao and runs the lookup "Regiao|Nao_Ha_Regiao" on CDREGIAO into stRegiao;
// an empty table opens the lookup, which shows the empty-list text.
void regionLookup(ExportContext &ctx);

// Reopens qryPesqComp; with no rows shows "Comp_cad" through MensErro with abort and opens no
// dialog; otherwise runs the lookup "Comprador|Comp_cad" on CDOPERADOR into stComprador.
void buyerLookup(ExportContext &ctx);

// Asks the server for the price lists of the current filters (GetPesqLista: stRegiao by
// reference, region flag by reference, the two dates, stComprador by reference, buyer flag by
// reference; a flag is "T" when that filter is on all) under the host's wait animation, which
// is stopped on every way out, and loads them into cdsPesqLista. On a failure cdsPesqLista keeps
// its former rows and the selections their former values.
void fetchPriceLists(ExportContext &ctx, bool allRegions, bool allBuyers);

// Runs the lookup "ListaPreco" on NRSEQPRELIST of cdsPesqLista into stLista.
void priceListLookup(ExportContext &ctx);

} // namespace xpl
