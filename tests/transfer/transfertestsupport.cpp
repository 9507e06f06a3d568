/*
 * Gives the tests plain file access, a text count and a dBase reader that runs a Python script.
 * The file helpers report failure through their result (false, empty bytes or an empty list),
 * while readDbf throws.
 */
#include "transfertestsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace xpl::test {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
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
    return static_cast<int>(haystack.count(text));
}

} // namespace xpl::test

#include <QJsonDocument>
#include <QProcess>
#include <stdexcept>

namespace xpl::test {

QJsonObject readDbf(const QString &path)
{
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(XPL_SOURCE_DIR "/tests/platform/dbf/readdbf.py"), path});
    // A script that cannot start fails here as well as one that runs past 60 seconds. One still
    // running is ended before its error text is read.
    if (!reader.waitForFinished(60000) || reader.exitStatus() != QProcess::NormalExit ||
        reader.exitCode() != 0) {
        reader.kill();
        reader.waitForFinished(5000);
        throw std::runtime_error("readdbf.py failed: " + reader.readAllStandardError().toStdString());
    }
    // The script's answer is an object keyed by the path it was given, hence the lookup by path.
    return QJsonDocument::fromJson(reader.readAllStandardOutput()).object().value(path).toObject();
}

} // namespace xpl::test
