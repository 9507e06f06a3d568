#pragma once

class QCoreApplication;

namespace xpl {

// Loads Qt's own Portuguese (Brazil) texts (dialog buttons, context menus, command-line help)
// from Qt's translation folder (Debian: qt6-translations-l10n) into app, so no English text of
// the toolkit reaches the user. Returns false when they are not installed; the program then
// runs with Qt's English texts.
bool installQtTranslations(QCoreApplication &app);

} // namespace xpl
