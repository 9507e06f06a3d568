#include "screen/exportalistapr.h"

#include <QProgressBar>

namespace xpl {

void TfrmExportaListaPr::wireExport() {}

// Progress step after every row inserted into the output table.
void TfrmExportaListaPr::tblU400AfterInsert()
{
    pgbProgresso->setValue(pgbProgresso->value() + 1);
    refreshMainWindow();
}

} // namespace xpl
