#pragma once

#include <QFont>
#include <QIcon>

class QApplication;

namespace xpl {

// The one font rule of every window: the screens were laid out in pixels for MS Sans Serif at
// 8 points (11 pixels at 96 dpi), so the font has that pixel size and falls back to fonts with
// the same metrics (Liberation Sans, installed by tools/setup.sh, has Arial's) before any other
// sans serif. Captions, titles and the bold radio buttons take bold.
QFont formFont(bool bold = false);

// The widget style of the host and its screens: "Windows", whose group boxes draw their title
// on the frame line, as the pixel layouts expect.
const char *hostStyleName();

// The host's own icon: a price tag over a sheet.
QIcon applicationIcon();

// Style, font, icon and Qt's Portuguese texts for a program with windows; call once after
// creating the application.
void applyHostLook(QApplication &app);

} // namespace xpl
