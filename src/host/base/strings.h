#pragma once

#include <QString>

namespace xpl {

// True for a text without content: empty or only blanks (an empty date edit's text is empty).
bool EmptyString(const QString &text);

// The last count characters of the text (the whole text when it is shorter).
QString Right(const QString &text, int count);

} // namespace xpl
