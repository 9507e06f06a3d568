#pragma once

#include <QString>
#include <QStringList>

namespace xpl::test {

// Runs a program of the build (xplmakedb, maketemplate, ...) to its end, at most 60 s; throws
// std::runtime_error with its output when it fails, crashes or takes longer (then killed).
void runTool(const QString &program, const QStringList &args);

// A program of the build tree's bin/ folder.
QString buildTool(const QString &name);

} // namespace xpl::test
