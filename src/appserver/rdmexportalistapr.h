#pragma once

#include "appserver/remotemodule.h"

namespace xpl {

// The remote module of the price-list export, "Xpl04810.rdmExportaListaPr": its eight calls,
// registered with their argument kinds. GetListaPreco is in listapreco.h, the regional package
// calls in regionalpackage.h, the others beside their registration.
class RdmExportaListaPr final : public RemoteModule
{
public:
    static constexpr const char *name = "Xpl04810.rdmExportaListaPr";
    RdmExportaListaPr();
};

} // namespace xpl
