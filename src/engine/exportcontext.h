#pragma once

#include "engine/export/exportresult.h"
#include "engine/exportscreen.h"
#include "host/base/messages.h"
#include "platform/contract/servercalls.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dataset/dataset.h"
#include "platform/dbf/dbftable.h"
#include "platform/ftp/ftpclient.h"
#include "platform/net/netconnection.h"
#include "platform/sql/adoibquery.h"

#include <QString>

namespace xpl {

// The price-list export screen's non-visual components and state. The form owns one and so does
// the headless command; the routines of the selections, checks, export and transfer work on it,
// reading and showing through the ExportScreen.
class ExportContext
{
public:
    ExportContext(ExportScreen &screen, TMessages &messages);
    ExportContext(const ExportContext &) = delete;
    ExportContext &operator=(const ExportContext &) = delete;

    // The screen code under which the export folder is remembered.
    static QString screenCode() { return QStringLiteral("XPL04810"); }

    ExportScreen &screen;
    TMessages &msgPadrao;

    TNetConnection netExportListPr{QLatin1String(calls::exportModule)};

    ClientDataSet cdsParamGeral{QStringLiteral("cdsParamGeral")};
    ClientDataSet cdsDiretorios{QStringLiteral("cdsDiretorios")};
    ClientDataSet cdsPesqLista{QStringLiteral("cdsPesqLista")};
    ClientDataSet cdsListaPreco{QStringLiteral("cdsListaPreco")};
    ClientDataSet cdsCopyaux{QStringLiteral("cdsCopyaux")};

    TADOIBQuery qryRegiao{QStringLiteral("qryRegiao")};
    TADOIBQuery qryPesqComp{QStringLiteral("qryPesqComp")};
    TADOIBQuery qryCentralCmp{QStringLiteral("qryCentralCmp")};
    TADOIBQuery qryRegiao_Lista{QStringLiteral("qryRegiao_Lista")};
    TADOIBQuery qryFilial{QStringLiteral("qryFilial")};

    DataSource dtsRegiao{&qryRegiao};
    DataSource dtsPesqComp{&qryPesqComp};
    DataSource dtsPesqLista{&cdsPesqLista};

    DbfTable tblU400;
    FtpClient FTP;

    // Selections: "T" all; empty: "Lista" chosen and nothing picked (regions, buyers) or all lists.
    QString stRegiao;
    QString stComprador;
    QString stLista;

    // Rows exported by the regional export; 1 after a direct export (see the export command).
    qint32 inQtdExportados = 0;

    // What the running (or last) export command did: the modes record the tables they write and
    // the rows they reject here; ExportCommand starts it afresh and returns it.
    ExportResult exportResult;

    // The general parameter that chooses the export mode ("3": regional).
    QString idSisDos() const;
};

// The text, in four dialects, and the field of the region query qryRegiao_Lista: the distinct
// region codes of the branch table that P_CDREGIAO (a key list) names, or every one when
// P_TCDREGIAO is "T".
void declareRegionListQuery(TADOIBQuery &query);

} // namespace xpl
