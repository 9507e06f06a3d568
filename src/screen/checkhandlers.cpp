// The export folder: leaving its edit checks and remembers it; the browse button picks it.
#include "screen/exportalistapr.h"

#include "engine/selection/inputchecks.h"
#include "host/base/abort.h"
#include "host/ui/btnpesquisa.h"
#include "host/ui/eventtap.h"
#include "host/ui/fieldexit.h"
#include "host/ui/guard.h"
#include "platform/core/hosterror.h"

#include <QLineEdit>

namespace xpl {

void TfrmExportaListaPr::wireChecks()
{
    connectGuarded(btpDiretorio, &TBtnPesquisa::clicked, this, [this] { btpDiretorioClick(); });
    // A plain edit has no exit event: a focus loss to another control of the form is one.
    mFieldExits->watch(medDiretorio);
    new EventTap(medDiretorio, this, &isFocusLeft, EventTap::Order::AfterWidget,
                 [this](QEvent *) { mFieldExits->exited(medDiretorio, [this] { medDiretorioExit(); }); });
}

void TfrmExportaListaPr::medDiretorioExit()
{
    Vd_Diretorio(*this, msgPadrao, ctx.state(), ctx.server(), false);
}

void TfrmExportaListaPr::btpDiretorioClick()
{
    std::optional<QString> chosen;
    try {
        chosen = DialogService::instance().selectDirectory(medDiretorio->text());
    } catch (const HostError &error) {
        // The dialog's own failure ends the click quietly, after showing the system's reason.
        MensErro(error.text(), false);
        return;
    }
    if (chosen)
        medDiretorio->setText(*chosen);
}

} // namespace xpl
