#pragma once

#include <QFlags>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace xpl {

enum class MessageType
{
    Warning,
    Error,
    Information,
    Confirmation
};

enum class MessageButton
{
    Ok = 0x1,
    Cancel = 0x2,
    Yes = 0x4,
    No = 0x8
};
Q_DECLARE_FLAGS(MessageButtons, MessageButton)
Q_DECLARE_OPERATORS_FOR_FLAGS(MessageButtons)

// Modal results, numbered as the host has always numbered them (6 is Yes).
namespace ModalResult {
constexpr int None = 0;
constexpr int Ok = 1;
constexpr int Cancel = 2;
constexpr int Yes = 6;
constexpr int No = 7;
} // namespace ModalResult

// One column of a lookup: the field name, its display label and width in characters (0: natural).
struct LookupColumn
{
    QString field;
    QString label;
    int displayWidth = 0;
};

// What a multi-pick lookup shows: rows of text under a title, or the empty-list text.
struct LookupRequest
{
    QString title;
    QString emptyText;
    std::vector<LookupColumn> columns;
    std::vector<QStringList> rows; // one text per column
    int keyColumn = 0;
    QStringList preselectedKeys;
};

// What the sign-in dialog shows: the branch of this client and the user to start with.
struct SignInRequest
{
    QString branch;
    QString user;
};

// What the user typed into the sign-in dialog.
struct SignInAnswer
{
    QString user;
    QString password;
};

// Every message box, question, folder choice, lookup and sign-in of the host goes through here, so that
// tests answer them and record what was shown without a window, and the headless command writes
// them to standard error.
class DialogService
{
public:
    virtual ~DialogService();

    // Shows a text modally and returns the modal result of the button pressed.
    virtual int message(const QString &text, MessageType type, MessageButtons buttons, int helpContext) = 0;

    // Folder choice starting at a folder; a typed folder that does not exist yet is accepted.
    // nullopt when the user cancels; throws HostError with the system's text when the dialog fails.
    virtual std::optional<QString> selectDirectory(const QString &startFolder) = 0;

    // Multi-pick lookup; the keys picked, or nullopt when the user cancels.
    virtual std::optional<QStringList> lookup(const LookupRequest &request) = 0;

    // Asks for user and password; nullopt when the user cancels. Services without a person to
    // ask (the console) cancel.
    virtual std::optional<SignInAnswer> signIn(const SignInRequest &request);

    static DialogService &instance();
    // Installs the service for the process (not owned); nullptr restores the console service.
    static void install(DialogService *service);
};

// Writes messages to standard error; questions take the answer set for them, or No.
class ConsoleDialogService final : public DialogService
{
public:
    int message(const QString &text, MessageType type, MessageButtons buttons, int helpContext) override;
    std::optional<QString> selectDirectory(const QString &startFolder) override;
    std::optional<QStringList> lookup(const LookupRequest &request) override;

    // Answer given to questions (buttons with Yes); ModalResult::No by default.
    void setQuestionAnswer(int modalResult) { mAnswer = modalResult; }

private:
    int mAnswer = ModalResult::No;
};

} // namespace xpl
