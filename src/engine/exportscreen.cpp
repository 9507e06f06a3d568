#include "engine/exportscreen.h"

namespace xpl {

ExportScreen::~ExportScreen() = default;

void ExportScreen::tableWritten(const QString &, int) {}

} // namespace xpl
