// Built only while the regional export is not part of the engine yet (see CMakeLists.txt).
#include "base/abort.h"
#include "export/regionalexport.h"

namespace xpl {

void ExportarGR(ExportContext &)
{
    MensErro(QString::fromUtf8("Exportação regional ainda não disponível."), true);
}

} // namespace xpl
