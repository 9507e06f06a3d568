#pragma once

class QWidget;

namespace xpl {

// Wait animation kinds the screens ask for.
namespace AviKind {
constexpr int PreparingData = 6; // "preparing data"
} // namespace AviKind

// Shows the wait panel (a small frameless panel playing TAnimate) centred over the main window
// (the registered one when mainWindow is nullptr) and lets it paint once so it is seen before the
// long action starts. Calls nest: only the first shows the panel.
void ActiveShowAvi(QWidget *mainWindow, int kind);
// Ends one ActiveShowAvi; the panel goes away when the last one ends. Extra calls do nothing.
void DeactiveShowAvi();
// True while the wait panel is shown.
bool isShowAviActive();

} // namespace xpl
