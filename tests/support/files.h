#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace xpl::test {

// Writes bytes to a file, creating its folder; false when it cannot.
bool writeFile(const QString &path, const QByteArray &bytes);
// The file's bytes, empty when it cannot be read.
QByteArray readFile(const QString &path);
// Names in a folder, hidden ones and sub-folders included, sorted.
QStringList entriesOf(const QString &folder);
// How often text occurs in haystack.
int occurrences(const QString &haystack, const QString &text);

} // namespace xpl::test
