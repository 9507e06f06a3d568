#pragma once

#include "host/base/dialogservice.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace xpl {

// The host's sign-in dialog: user and password for the application server, with the branch
// this client works for shown above them.
class SignInDialog final : public QDialog
{
public:
    SignInDialog(const SignInRequest &request, QWidget *parent = nullptr);

    SignInAnswer answer() const;

private:
    void updateButton();

    QLineEdit *mUser = nullptr;
    QLineEdit *mPassword = nullptr;
    QPushButton *mOk = nullptr;
};

} // namespace xpl
