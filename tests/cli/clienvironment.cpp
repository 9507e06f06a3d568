/*
 * Runs xplexport as a child process and waits for its end. run() puts its world's settings path in
 * front and hands over to runRaw(), which builds the environment, allows 120 seconds and collects
 * both output streams, after a kill as well.
 */
#include "clienvironment.h"

#include "support/toolrunner.h"

#include <QProcess>

namespace xpl::test {

CliRun CliEnvironment::run(const QStringList &arguments, const QStringList &environment) const
{
    return runRaw(QStringList{QStringLiteral("--settings"), settingsPath()} + arguments, environment);
}

CliRun CliEnvironment::runRaw(const QStringList &arguments, const QStringList &environment)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XPL_HOST_SETTINGS"));
    for (const QString &entry : environment) {
        // Only the first '=' splits the entry, so A=b=c sets A to b=c.
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        env.insert(entry.left(equals), entry.mid(equals + 1));
    }
    process.setProcessEnvironment(env);
    process.start(buildTool(QStringLiteral("xplexport")), arguments);
    CliRun result;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(5000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

} // namespace xpl::test
