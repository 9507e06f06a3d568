#pragma once

// What the export command's tests share, on the recording screen and on the real form: the texts
// of its result dialogs, the messages recorded with the screen's state at that moment, and the
// demo database changes the cases make.

#include "platform/sql/databaselease.h"
#include "support/demoworld.h"
#include "support/files.h"
#include "support/recordingscreen.h"
#include "support/scripteddialogs.h"

#include <QSqlQuery>
#include <QVariant>
#include <functional>
#include <vector>

namespace xpl::test {

inline constexpr const char *confirm = "Confirma operação?";
inline constexpr const char *done = "A exportação  foi realizada com sucesso.";
inline constexpr const char *doneWithErrors = "A exportação da lista de preços foi concluída com erros.";
inline constexpr const char *nothing = "Não há dado(s) a serem exportado(s).";

inline QString u(const char *text)
{
    return QString::fromUtf8(text);
}

inline QByteArray contents(const QString &path)
{
    return readFile(path);
}

// The progress area and the wait panel as a screen shows them.
struct ScreenSnapshot
{
    int progress = -1;
    int progressMaximum = -1;
    bool waitPanelVisible = false;
};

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

// Records every message the fixture's dialogs answer, with the screen's state at that moment.
class ScreenStateDialogs
{
public:
    explicit ScreenStateDialogs(ScriptedDialogs &answers) : mAnswers(answers)
    {
        answers.onMessage = [this](const ScriptedDialogs::Shown &message) {
            ShownMessage entry{message.text, message.type, message.buttons};
            if (snapshot) {
                const ScreenSnapshot state = snapshot();
                entry.progress = state.progress;
                entry.progressMaximum = state.progressMaximum;
                entry.waitPanelVisible = state.waitPanelVisible;
            }
            shown.push_back(entry);
        };
    }
    ~ScreenStateDialogs() { mAnswers.onMessage = nullptr; }
    ScreenStateDialogs(const ScreenStateDialogs &) = delete;
    ScreenStateDialogs &operator=(const ScreenStateDialogs &) = delete;

    // Records the state of a recording screen with each message.
    void watch(const RecordingScreen *screen)
    {
        snapshot = [screen] {
            return ScreenSnapshot{screen->progress, screen->progressMaximum, screen->waitPanelVisible};
        };
    }

    // Reads the state to record; none: only the messages are recorded.
    std::function<ScreenSnapshot()> snapshot;
    std::vector<ShownMessage> shown;

private:
    ScriptedDialogs &mAnswers;
};

// Gives every payment term a DOS code, so no price is rejected.
inline void mapEveryPaymentTerm(const DemoWorld &world)
{
    world.exec(QStringLiteral("UPDATE FORMAPGTO SET CDFORMAPGTODOS = '045' WHERE CDFORMAPGTO = '0006'"));
    world.exec(QStringLiteral("UPDATE FORMAPGTO SET CDFORMAPGTODOS = '099' WHERE CDFORMAPGTO = '0007'"));
}

// Product and supplier names of a collected price, as the rejected-row lines show them.
inline QString names(int collection)
{
    DatabaseLease lease{QString()}; // the host opens its connection per use
    QSqlQuery query(lease.database());
    query.exec(QStringLiteral("SELECT P.NMPRODUTO, F.NMRAZSOCFORN FROM COLETAPRECO C "
                              "JOIN PRODUTO P ON P.CDPRODUTO = C.CDPRODUTO "
                              "JOIN FORNECEDOR F ON F.CDFORNECED = C.CDFORNECED WHERE C.NRCOLEPRECO = %1")
                   .arg(collection));
    return query.next() ? query.value(0).toString() + QStringLiteral("  /  ") + query.value(1).toString()
                        : QString();
}

} // namespace xpl::test
