/*
 * Supplies wireSelections with an empty body: no selection signal is connected.
 */
#include "screen/exportalistapr.h"

namespace xpl {

void TfrmExportaListaPr::wireSelections() {}

} // namespace xpl
