/*
 * Runs build programs synchronously and turns a bad outcome into an exception that carries their
 * output, with error output merged in.
 */
#include "support/toolrunner.h"

#include <QProcess>
#include <stdexcept>

namespace xpl::test {

void runTool(const QString &program, const QStringList &args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    // A program that cannot be started also makes waitForFinished return false, so it is reported
    // here too.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(5000);
        throw std::runtime_error(
            (program + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAll())).toStdString());
    }
}

QString buildTool(const QString &name)
{
    return QStringLiteral(XPL_BINARY_DIR "/bin/") + name;
}

} // namespace xpl::test
