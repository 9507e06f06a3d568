#pragma once

#include "host/base/dialogservice.h"

#include <QJsonObject>
#include <QString>
#include <vector>

namespace xpl {
class TfrmExportaListaPr;
}

namespace xpl::test {

class ScriptedDialogs;

// A dBase table as read back by dbfread (tests/platform/dbf/readdbf.py), an independent reader:
// {encoding, headerCount, deleted, fields: [[name, type, length, decimals]], records: [{...}]}.
// Throws std::runtime_error when the reader fails (a damaged table).
QJsonObject readDbf(const QString &path);

// What the screen showed when a message came up.
struct ShownMessage
{
    QString text;
    MessageType type = MessageType::Information;
    MessageButtons buttons;
    int progress = -1;
    int progressMaximum = -1;
    bool waitPanelVisible = false;
};

// Records every message with the screen's state at that moment, then lets the fixture's
// scripted dialogs answer it. Installed for its lifetime.
class ScreenStateDialogs final : public DialogService
{
public:
    explicit ScreenStateDialogs(ScriptedDialogs &answers);
    ~ScreenStateDialogs() override;

    int message(const QString &text, MessageType type, MessageButtons buttons, int helpContext) override;
    std::optional<QString> selectDirectory(const QString &startFolder) override;
    std::optional<QStringList> lookup(const LookupRequest &request) override;

    TfrmExportaListaPr *screen = nullptr; // whose state is recorded
    std::vector<ShownMessage> shown;

private:
    ScriptedDialogs &mAnswers;
};

} // namespace xpl::test
