#include "engine/export/exportcommand.h"
#include "host/ui/buttonflat.h"
#include "host/ui/guard.h"
#include "screen/exportalistapr.h"

#include <QProgressBar>

namespace xpl {

void TfrmExportaListaPr::wireExport()
{
    connectGuarded(sbtImportExport, &TButtonFlat::clicked, this, [this] { sbtImportExportClick(); });
}

// The export button: the whole export command. Its failure goes on to the handler's guard,
// which reports it (an abort already shown stays silent).
void TfrmExportaListaPr::sbtImportExportClick()
{
    ExportCommand(ctx).rethrowFailure();
}

// Progress step after every row inserted into the output table; the bar is redrawn only when
// the step changes what it shows.
void TfrmExportaListaPr::tblU400AfterInsert()
{
    mProgress.step();
    refreshMainWindow();
}

} // namespace xpl
