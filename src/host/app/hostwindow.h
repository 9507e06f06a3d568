#pragma once

#include "host/app/moduleloader.h"

#include <QMainWindow>

class QMdiArea;

namespace xpl {

// The host client's main window: an MDI area and a menu of the screens it can open.
class HostWindow final : public QMainWindow
{
    Q_OBJECT
public:
    explicit HostWindow(QString modulesDirectory, QWidget *parent = nullptr);

    QMdiArea *mdiArea() const { return mMdiArea; }
    // Opens a screen by its code (e.g. "XPL04810"); failures are shown, never thrown.
    void openScreen(const QString &screenCode);

private:
    void buildMenus();

    QMdiArea *mMdiArea = nullptr;
    ModuleLoader mLoader;
};

} // namespace xpl
