/*
 * Gives the optional screen events empty bodies, so a screen overrides only those it needs.
 */
#include "engine/exportscreen.h"

namespace xpl {

ExportScreen::~ExportScreen() = default;

void ExportScreen::tableWritten(const QString &, int) {}

void ExportScreen::setFolderText(const QString &) {}

void ExportScreen::rowRejected(const RejectedRow &) {}

} // namespace xpl
