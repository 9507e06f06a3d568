/*
 * Runs a Python script as a child process over the given tables and parses the JSON it prints, and
 * the single-table form picks its entry out of that result.
 */
#include "support/dbfread.h"

#include <QJsonDocument>
#include <QProcess>
#include <stdexcept>

namespace xpl::test {

QJsonObject readDbfs(const QStringList &paths)
{
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(XPL_SOURCE_DIR "/tests/support/readdbf.py")} + paths);
    if (!reader.waitForFinished(120000) || reader.exitStatus() != QProcess::NormalExit ||
        reader.exitCode() != 0) {
        // Matters after the timeout, when the script is still running; the short wait then lets it
        // end before its error text is read.
        reader.kill();
        reader.waitForFinished(5000);
        throw std::runtime_error("readdbf.py failed: " + reader.readAllStandardError().toStdString());
    }
    const QByteArray out = reader.readAllStandardOutput();
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(out, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw std::runtime_error("readdbf.py printed no JSON: " + out.left(400).toStdString());
    return document.object();
}

QJsonObject readDbf(const QString &path)
{
    // A path absent from the output gives an empty object, not an exception.
    return readDbfs({path}).value(path).toObject();
}

} // namespace xpl::test
