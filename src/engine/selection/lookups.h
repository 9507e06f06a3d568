#pragma once

#include "platform/dataset/clientdataset.h"
#include "platform/dataset/dataset.h"
#include "platform/sql/adoibquery.h"

namespace xpl {

class ExportScreen;
class TMessages;
class TNetConnection;
struct ExportSelection;

// The three lookups of the selections, without widgets, with the queries and the data set they
// read: the form adds the price-list reset and the focus rules around them. Each throws what
// fails (EAbort after a message shown).
class SelectionLookups
{
public:
    SelectionLookups();
    SelectionLookups(const SelectionLookups &) = delete;
    SelectionLookups &operator=(const SelectionLookups &) = delete;

    // Reopens qryRegiao and runs the lookup "Regiao|Nao_Ha_Regiao" on CDREGIAO into regions; an
    // empty table opens the lookup, which shows the empty-list text.
    void regionLookup(const TMessages &messages, QString &regions);

    // Reopens qryPesqComp; with no rows shows "Comp_cad" through MensErro with abort and opens no
    // dialog; otherwise runs the lookup "Comprador|Comp_cad" on CDOPERADOR into buyers.
    void buyerLookup(const TMessages &messages, QString &buyers);

    // Asks server for the price lists of the current filters (GetPesqLista: regions by reference,
    // region flag by reference, the screen's two dates, buyers by reference, buyer flag by
    // reference; a flag is "T" when that filter is on all) under the host's wait animation, which
    // is stopped on every way out, and loads them into cdsPesqLista. On a failure cdsPesqLista
    // keeps its former rows and the selections their former values.
    void fetchPriceLists(TNetConnection &server, ExportScreen &screen, ExportSelection &selection,
                         bool allRegions, bool allBuyers);

    // Runs the lookup "ListaPreco" on NRSEQPRELIST of cdsPesqLista into lists.
    void priceListLookup(const TMessages &messages, QString &lists);

    // The price lists the last fetch loaded.
    const ClientDataSet &priceLists() const { return cdsPesqLista; }

private:
    TADOIBQuery qryRegiao{QStringLiteral("qryRegiao")};
    TADOIBQuery qryPesqComp{QStringLiteral("qryPesqComp")};
    ClientDataSet cdsPesqLista{QStringLiteral("cdsPesqLista")};
    DataSource dtsRegiao{&qryRegiao};
    DataSource dtsPesqComp{&qryPesqComp};
    DataSource dtsPesqLista{&cdsPesqLista};
};

} // namespace xpl
