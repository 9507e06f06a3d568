#include "engine/exportscreen.h"

namespace xpl {

ExportScreen::~ExportScreen() = default;

void ExportScreen::tableWritten(const QString &, int) {}

void ExportScreen::rowRejected(const RejectedRow &) {}

} // namespace xpl
