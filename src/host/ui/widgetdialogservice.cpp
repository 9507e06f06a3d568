/*
 * Answers the program's requests for messages, folders, lookups and sign-in with Qt dialogs. Each
 * request takes its parent window from dialogParent. Messages, folder choice and sign-in run
 * exec() and so hold the caller until the user has answered; a folder choice or sign-in that is
 * not accepted comes back as nullopt. Folder choice relies on a QFileDialog subclass that reaches
 * into the dialog's own child widgets, so it needs the non-native dialog.
 */
#include "host/ui/widgetdialogservice.h"

#include "host/ui/appwindow.h"
#include "host/ui/lookupdialog.h"
#include "host/ui/signindialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace xpl {

namespace {
// QFileDialog refuses a typed folder that does not exist; the host lets the user name a folder
// that the export creates later, so such a name is taken as typed, by Enter and by the choose
// button alike (QFileDialog greys the button for a name that does not exist).
class DirectoryDialog : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

    // Meaningful only once the dialog was accepted: accept() stores the path before the base class
    // decides, and that may still refuse it.
    QString chosen() const { return mChosen; }

    void accept() override
    {
        const QStringList files = selectedFiles();
        if (files.isEmpty())
            return;
        mChosen = QDir::cleanPath(files.first());
        if (!QFileInfo(mChosen).isDir() && !QFileInfo::exists(mChosen)) {
            // This deliberately bypasses QFileDialog::accept, which would reject the missing
            // folder. Paths that exist still go through the base class and its checks.
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QFileDialog::showEvent(event);
        // A dialog can be shown more than once; the signal must be connected a single time.
        if (mNameEdit != nullptr)
            return;
        // These are the object names Qt gives the widgets inside its own file dialog. If either is
        // not found, the button simply keeps its standard behaviour.
        mNameEdit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        mButtons = findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        if (mNameEdit == nullptr || mButtons == nullptr)
            return;
        // Connected after the dialog's own update of the button, so this one has the last word.
        connect(mNameEdit, &QLineEdit::textChanged, this, &DirectoryDialog::allowNewFolder);
        allowNewFolder();
    }

private:
    // A typed name that names nothing yet is a folder to be made: the button accepts it.
    void allowNewFolder()
    {
        QPushButton *choose = mButtons->button(QDialogButtonBox::Open);
        const QString typed = mNameEdit->text().trimmed();
        // This method only ever enables the button; greying it is left to QFileDialog's own
        // update.
        if (choose == nullptr || typed.isEmpty())
            return;
        // A relative name is resolved against the folder on display, while an absolute one is
        // taken as it is.
        if (!QFileInfo::exists(directory().absoluteFilePath(typed)))
            choose->setEnabled(true);
    }

    QString mChosen;
    QLineEdit *mNameEdit = nullptr;
    QDialogButtonBox *mButtons = nullptr;
};

QString captionFor(MessageType type)
{
    // Without a default label the compiler can warn about a new enumerator that has no caption.
    // The return after the switch covers values outside the enum.
    switch (type) {
    case MessageType::Error:
        return QStringLiteral("Erro");
    case MessageType::Warning:
        return QStringLiteral("Aviso");
    case MessageType::Information:
        return QStringLiteral("Informação");
    case MessageType::Confirmation:
        return QStringLiteral("Confirmação");
    }
    return {};
}

QMessageBox::Icon iconFor(MessageType type)
{
    switch (type) {
    case MessageType::Error:
        return QMessageBox::Critical;
    case MessageType::Warning:
        return QMessageBox::Warning;
    case MessageType::Information:
        return QMessageBox::Information;
    case MessageType::Confirmation:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}
} // namespace

QWidget *WidgetDialogService::dialogParent()
{
    // A modal dialog comes first, so that a message raised from inside it appears above it and not
    // behind it.
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget *active = QApplication::activeWindow())
        return active;
    return applicationMainWindow();
}

int WidgetDialogService::message(const QString &text, MessageType type, MessageButtons buttons, int)
{
    // An empty set becomes OK, so that the table below has a button to add and to recognise
    // afterwards.
    if (!buttons)
        buttons = MessageButton::Ok;
    QMessageBox box(iconFor(type), captionFor(type), text, QMessageBox::NoButton, dialogParent());
    struct Choice
    {
        MessageButton button;
        QMessageBox::StandardButton standard;
        const char16_t *label;
        int result;
    };
    // One table serves both directions: it supplies the buttons to add and then translates the
    // pressed one into the caller's result. A new button kind needs a row here, and a place in the
    // escape order below if it may dismiss the box.
    static constexpr Choice choices[] = {
        {MessageButton::Yes, QMessageBox::Yes, u"&Sim", ModalResult::Yes},
        {MessageButton::No, QMessageBox::No, u"&Não", ModalResult::No},
        {MessageButton::Ok, QMessageBox::Ok, u"OK", ModalResult::Ok},
        {MessageButton::Cancel, QMessageBox::Cancel, u"Cancelar", ModalResult::Cancel},
    };
    for (const Choice &choice : choices) {
        if (buttons.testFlag(choice.button))
            box.addButton(choice.standard)->setText(QString::fromUtf16(choice.label));
    }
    // Escape and the close box answer with the most cautious button offered.
    if (buttons.testFlag(MessageButton::Cancel))
        box.setEscapeButton(QMessageBox::Cancel);
    else if (buttons.testFlag(MessageButton::No))
        box.setEscapeButton(QMessageBox::No);
    else if (buttons.testFlag(MessageButton::Ok))
        box.setEscapeButton(QMessageBox::Ok);
    box.exec();
    // If the box ended without a button, clickedButton() is null and this yields NoButton, which
    // matches no row of the table.
    const QMessageBox::StandardButton pressed = box.standardButton(box.clickedButton());
    for (const Choice &choice : choices) {
        if (pressed == choice.standard)
            return choice.result;
    }
    // With no button recognised, the answer is Cancel if that was offered and None otherwise; a
    // Yes/No question closed this way gives None.
    return buttons.testFlag(MessageButton::Cancel) ? ModalResult::Cancel : ModalResult::None;
}

std::optional<QString> WidgetDialogService::selectDirectory(const QString &startFolder)
{
    DirectoryDialog dialog(dialogParent(), QStringLiteral("Selecione a pasta"), startFolder);
    dialog.setObjectName(QStringLiteral("dlgSelecionaPasta"));
    // The native dialog would have neither the child widgets that showEvent looks up nor a call to
    // the overridden accept() before it closes.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The folder may not exist yet, so the caller has to be ready to create it.
    return QDir::toNativeSeparators(dialog.chosen());
}

std::optional<QStringList> WidgetDialogService::lookup(const LookupRequest &request)
{
    return LookupDialog::pick(request, dialogParent());
}

std::optional<SignInAnswer> WidgetDialogService::signIn(const SignInRequest &request)
{
    SignInDialog dialog(request, dialogParent());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The answer is copied out of the fields here, before the dialog on the stack is destroyed.
    return dialog.answer();
}

} // namespace xpl
