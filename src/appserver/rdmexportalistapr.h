#pragma once

#include "appserver/remotemodule.h"

namespace xpl {

// The remote module of the price-list export, "Xpl04810.rdmExportaListaPr":
//   GetParamGeral(s)                        packet IDSISDOS, the whole value (first PARAMGERAL row)
//   GetDiretorios(s code)                   packet CDPROGRAMA string 8, DSDIRETORIO string 100;
//                                           an empty code lists every screen's folder
//   SetDiretorio(s code, s folder)          stores the folder (cut to 100 characters)
//   GetPesqLista(ref s regions, ref s regionFlag, d initial, d final, ref s buyers, ref s buyerFlag)
//                                           the price lists valid in the period for the selected
//                                           regions and buyers ("T" = all)
class RdmExportaListaPr final : public RemoteModule
{
public:
    static constexpr const char *name = "Xpl04810.rdmExportaListaPr";
    RdmExportaListaPr();
};

} // namespace xpl
