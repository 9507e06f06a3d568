#pragma once

#include <QString>

namespace xpl {

// True for a text without content: empty, only blanks, or the blank mask of an empty date edit.
bool EmptyString(const QString &text);

// The last count characters of the text (the whole text when it is shorter).
QString Right(const QString &text, int count);

} // namespace xpl
