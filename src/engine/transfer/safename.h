#pragma once

#include <QString>

namespace xpl {

// Why a text cannot be used as one folder name below another folder (empty when it can): it is
// empty, ".", or holds '/', '\\', "..", or a control character. Texts from the server or the
// database become folder names this way, so none of them can reach outside its parent folder.
QString unsafeFolderNameReason(const QString &name);

// Stops the action (MensErro with abort) when name cannot be one folder name; what says what the
// text is, e.g. "o código da região".
void requireSafeFolderName(const QString &name, const QString &what);

} // namespace xpl
