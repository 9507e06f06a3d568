#pragma once

#include <QCommandLineParser>

namespace xpl::makedb {

// The description and every option of xplmakedb, help and version included.
void addOptions(QCommandLineParser &parser);

} // namespace xpl::makedb
