#pragma once

class QWidget;

namespace xpl {

// Registers the host's main window (not owned; forgotten automatically when it is destroyed).
void setApplicationMainWindow(QWidget *window);
// The host's main window, or nullptr when none is registered.
QWidget *applicationMainWindow();

// Repaints the main window at once (QWidget::repaint), so a long action shows its progress.
void repaintMainWindow();
// Lets pending paint and timer events run, at most once every ~50 ms; user input stays queued.
// Cheap enough to call once per row of a long loop.
void refreshMainWindow();

} // namespace xpl
