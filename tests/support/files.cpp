/*
 * Small file and text helpers that report failure through their return values instead of throwing.
 */
#include "support/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace xpl::test {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A write that stores fewer bytes than given also counts as failure.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                  QDir::Name);
}

int occurrences(const QString &haystack, const QString &text)
{
    // Overlapping matches count too: "aa" occurs twice in "aaa".
    return static_cast<int>(haystack.count(text));
}

} // namespace xpl::test
