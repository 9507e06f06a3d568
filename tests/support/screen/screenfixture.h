#pragma once

#include "support/demoworld.h"
#include "support/scripteddialogs.h"

namespace xpl {
class TfrmExportaListaPr;
}

namespace xpl::test {

// Everything a test of the real screen needs: the demo world with this process as its host
// client (settings loaded, general database open, signed in through the sign-in dialog as the
// server's test user) and the scripted dialogs. The screen itself is opened with open().
class ScreenFixture : public DemoWorld
{
public:
    // idSisDos: the general parameter stored in the demo database ("3": regional export).
    explicit ScreenFixture(const QString &idSisDos = QStringLiteral("2"),
                           const QString &extraHostSettings = {}, const QString &extraServerSettings = {});
    ~ScreenFixture();

    // IniProc, then the first activation; returns the screen.
    TfrmExportaListaPr *open();
    // Closes the screen (if open) and lets the deferred delete run.
    void closeScreen();

    ScriptedDialogs dialogs;
};

} // namespace xpl::test
