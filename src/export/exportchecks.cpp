#include "export/exportchecks.h"

namespace xpl {

// Until the input checks are part of the engine, an export runs on the input as it is.
void CheckExportInput(ExportContext &) {}

} // namespace xpl
