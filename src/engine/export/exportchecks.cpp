#include "engine/export/exportchecks.h"

#include "engine/selection/inputchecks.h"

namespace xpl {

void CheckExportInput(ExportScreen &screen, const TMessages &messages, const ExportSelection &selection,
                      ScreenState &state, TNetConnection &server)
{
    Vd_Regiao(screen, messages, selection);
    Vd_DtIni(screen, messages, true);
    Vd_DtFin(screen, messages, true);
    Vd_Comprador(screen, messages, selection);
    Vd_Lista(screen, messages, selection);
    // Also remembers the folder on the server, before the confirmation.
    Vd_Diretorio(screen, messages, state, server, true);
}

} // namespace xpl
