/*
 * Gives the export tests a table reader and a message recorder. readDbf runs a Python script in a
 * child process and takes one table's object from its JSON output. ScreenStateDialogs stands in
 * front of the scripted dialogs while it lives: a message is stored with the screen's progress and
 * wait panel, then passed on for its answer.
 */
#include "exporttestsupport.h"

#include "screen/exportalistapr.h"
#include "screenfixture.h"

#include <QJsonDocument>
#include <QProcess>
#include <QProgressBar>
#include <stdexcept>

namespace xpl::test {

QJsonObject readDbf(const QString &path)
{
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(XPL_SOURCE_DIR "/tests/platform/dbf/readdbf.py"), path});
    if (!reader.waitForFinished(60000) || reader.exitStatus() != QProcess::NormalExit ||
        reader.exitCode() != 0) {
        // A timeout also ends here, with the child perhaps still running; it is stopped before its
        // error output is read.
        reader.kill();
        reader.waitForFinished(5000);
        throw std::runtime_error("readdbf.py failed: " + reader.readAllStandardError().toStdString());
    }
    const QJsonDocument document = QJsonDocument::fromJson(reader.readAllStandardOutput());
    return document.object().value(path).toObject();
}

ScreenStateDialogs::ScreenStateDialogs(ScriptedDialogs &answers) : mAnswers(answers)
{
    DialogService::install(this);
}

ScreenStateDialogs::~ScreenStateDialogs()
{
    // Puts the scripted dialogs back, so they must outlive this object.
    DialogService::install(&mAnswers);
}

int ScreenStateDialogs::message(const QString &text, MessageType type, MessageButtons buttons,
                                int helpContext)
{
    ShownMessage entry{text, type, buttons};
    if (screen) {
        entry.progress = screen->pgbProgresso->value();
        entry.progressMaximum = screen->pgbProgresso->maximum();
        entry.waitPanelVisible = screen->panEspera->isVisible();
    }
    shown.push_back(entry);
    return mAnswers.message(text, type, buttons, helpContext);
}

std::optional<QString> ScreenStateDialogs::selectDirectory(const QString &startFolder)
{
    return mAnswers.selectDirectory(startFolder);
}

std::optional<QStringList> ScreenStateDialogs::lookup(const LookupRequest &request)
{
    return mAnswers.lookup(request);
}

} // namespace xpl::test
