#pragma once

#include "appserverprocess.h"
#include "host/base/dialogservice.h"

#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <memory>
#include <vector>

namespace xpl {
class TfrmExportaListaPr;
}

namespace xpl::test {

// A dialog service for screen tests: records every text shown, answers questions from a queue
// (Yes when the queue is empty), and returns scripted folder choices and lookup picks.
class ScriptedDialogs final : public DialogService
{
public:
    ScriptedDialogs();
    ~ScriptedDialogs() override;

    int message(const QString &text, MessageType type, MessageButtons buttons, int helpContext) override;
    std::optional<QString> selectDirectory(const QString &startFolder) override;
    std::optional<QStringList> lookup(const LookupRequest &request) override;
    std::optional<SignInAnswer> signIn(const SignInRequest &request) override;

    QStringList texts;                            // every message shown, in order
    std::deque<int> answers;                      // answers to questions (modal results)
    int unscriptedQuestionLimit = 20;             // Yes answers past the queue before giving up
    std::deque<std::optional<QStringList>> picks; // lookup results; empty queue: cancel
    std::vector<LookupRequest> lookups;           // every lookup asked for
    std::deque<std::optional<QString>> folders;   // folder dialog results
    bool failFolderDialog = false;                // the folder dialog fails with a system error
    std::deque<SignInAnswer> signIns;             // sign-in dialog answers; empty queue: cancel
    std::vector<SignInRequest> signInRequests;    // every sign-in dialog shown
};

// Everything a test of the real screen needs: a demo company database, the template table, a
// real application server on a free loopback port, the host settings and the general database,
// the scripted dialogs, and the host signed in through its sign-in dialog as the server's test
// user. The screen itself is opened with open().
class ScreenFixture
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
    // Runs SQL on the company database the server and the screen use.
    void exec(const QString &sql);

    QString folder() const { return mFolder.path(); } // temporary root of this fixture
    QString exportFolder() const;                     // an existing, empty export folder
    QString templateFolder() const;
    QString databasePath() const;
    AppServerProcess &server() { return *mServer; }
    ScriptedDialogs dialogs;

private:
    void writeHostSettings(const QString &extra);
    QTemporaryDir mFolder;
    std::unique_ptr<AppServerProcess> mServer;
};

} // namespace xpl::test
