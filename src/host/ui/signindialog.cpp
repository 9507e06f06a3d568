/*
 * Asks for a user name and password in a modal dialog laid out in code. Each edit of either field
 * runs updateButton, which enables the accept button only when both are filled. The caller runs
 * the dialog and reads answer() after it was accepted; the credentials are not verified here.
 */
#include "host/ui/signindialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace xpl {

SignInDialog::SignInDialog(const SignInRequest &request, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSignIn"));
    setWindowTitle(QStringLiteral("Entrar no sistema"));
    setModal(true);

    auto *branch =
        new QLabel(request.branch.isEmpty() ? QStringLiteral("(não configurada)") : request.branch, this);
    branch->setObjectName(QStringLiteral("lblFilial"));
    mUser = new QLineEdit(request.user, this);
    mUser->setObjectName(QStringLiteral("edtUsuario"));
    mUser->setMaxLength(30);
    mPassword = new QLineEdit(this);
    mPassword->setObjectName(QStringLiteral("edtSenha"));
    mPassword->setEchoMode(QLineEdit::Password);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Filial:"), branch);
    form->addRow(QStringLiteral("&Usuário:"), mUser);
    form->addRow(QStringLiteral("&Senha:"), mPassword);

    auto *buttons = new QDialogButtonBox(this);
    mOk = buttons->addButton(QStringLiteral("Entrar"), QDialogButtonBox::AcceptRole);
    mOk->setObjectName(QStringLiteral("btnEntrar"));
    // Enter in either field presses this button, and does nothing while updateButton keeps it
    // disabled.
    mOk->setDefault(true);
    QPushButton *cancel = buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancelar"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(mUser, &QLineEdit::textChanged, this, &SignInDialog::updateButton);
    connect(mPassword, &QLineEdit::textChanged, this, &SignInDialog::updateButton);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    (request.user.isEmpty() ? mUser : mPassword)->setFocus();
    // textChanged was connected after the user name was filled in, so the button's first state has
    // to be set by hand. It starts disabled, as the password is still empty.
    updateButton();
}

SignInAnswer SignInDialog::answer() const
{
    // Blanks around the user name are dropped, but the password is passed on exactly as typed
    // because blanks may belong to it.
    return {mUser->text().trimmed(), mPassword->text()};
}

void SignInDialog::updateButton()
{
    // A name made of blanks counts as empty, matching the trimming in answer().
    mOk->setEnabled(!mUser->text().trimmed().isEmpty() && !mPassword->text().isEmpty());
}

} // namespace xpl
