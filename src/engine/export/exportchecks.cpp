#include "engine/export/exportchecks.h"

#include "engine/selection/inputchecks.h"

namespace xpl {

void CheckExportInput(ExportContext &ctx)
{
    Vd_Regiao(ctx);
    Vd_DtIni(ctx, true);
    Vd_DtFin(ctx, true);
    Vd_Comprador(ctx);
    Vd_Lista(ctx);
    // Also remembers the folder on the server, before the confirmation.
    Vd_Diretorio(ctx, true);
}

} // namespace xpl
