/*
 * Supplies wireChecks with an empty body, so calling it connects nothing.
 */
#include "screen/exportalistapr.h"

namespace xpl {

void TfrmExportaListaPr::wireChecks() {}

} // namespace xpl
