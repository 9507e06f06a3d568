#pragma once

#include "host/base/dialogservice.h"

class QWidget;

namespace xpl {

// The dialog service of the windowed host: message boxes, the folder choice and the lookup as
// real modal dialogs over the active window (or the registered main window).
// Install it with DialogService::install(&service).
class WidgetDialogService final : public DialogService
{
public:
    // QMessageBox with the type's icon; returns ModalResult::Yes (6), No (7), Ok or Cancel.
    int message(const QString &text, MessageType type, MessageButtons buttons, int helpContext) override;
    // Non-native folder dialog showing folders only; a typed folder that does not exist is
    // returned as typed (not created). nullopt on cancel.
    std::optional<QString> selectDirectory(const QString &startFolder) override;
    // LookupDialog; the picked keys in row order, nullopt on cancel.
    std::optional<QStringList> lookup(const LookupRequest &request) override;
    // SignInDialog; nullopt on cancel.
    std::optional<SignInAnswer> signIn(const SignInRequest &request) override;

    // The window dialogs are centred on: the active modal or active window, else the main window.
    static QWidget *dialogParent();
};

} // namespace xpl
