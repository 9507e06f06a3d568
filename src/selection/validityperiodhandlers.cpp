/*
 * Supplies wireValidityPeriod with an empty body: no date or week signal is connected.
 */
#include "screen/exportalistapr.h"

namespace xpl {

void TfrmExportaListaPr::wireValidityPeriod() {}

} // namespace xpl
