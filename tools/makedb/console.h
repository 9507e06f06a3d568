#pragma once

#include <QString>
#include <cstdio>

namespace xpl::makedb {

// One line on the stream, in the locale's encoding.
void print(FILE *stream, const QString &text);

// One line from standard input, without echo when it is a terminal.
QString readPasswordLine();

} // namespace xpl::makedb
