#pragma once

#include "appserver/remotemodule.h"

namespace xpl {

// The remote module of the price-list export (calls::exportModule): its eight calls, registered
// from the call table. GetListaPreco is in listapreco.h, the regional package
// calls in regionalpackage.h, the others beside their registration.
class RdmExportaListaPr final : public RemoteModule
{
public:
    RdmExportaListaPr();
};

} // namespace xpl
