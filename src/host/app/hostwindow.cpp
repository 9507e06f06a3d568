/*
 * Builds the main window's menus from one table of screens and opens a screen by looking its code
 * up in that table. A menu entry and a direct call with a code both end in openScreen, which finds
 * the module name and hands it to the module loader. What goes wrong on that path is thrown and
 * stopped by the guard around the lookup, so a caller gets no result to test.
 */
#include "host/app/hostwindow.h"

#include "host/ui/appwindow.h"
#include "host/ui/guard.h"
#include "platform/core/hosterror.h"

#include <QAction>
#include <QMdiArea>
#include <QMenuBar>
#include <QStatusBar>

namespace xpl {

namespace {
struct ScreenEntry
{
    const char *code;
    const char *module;
    const char *caption;
};

// The screens this host offers, by screen code and module.
constexpr ScreenEntry screens[] = {
    {"XPL04810", "Pkg_xpl04810", "Exportação da Lista de Preços"},
};
} // namespace

HostWindow::HostWindow(QString modulesDirectory, QWidget *parent)
    : QMainWindow(parent), mMdiArea(new QMdiArea(this)), mLoader(std::move(modulesDirectory))
{
    setWindowTitle(QStringLiteral("Sistema de Gestão - Compras"));
    mMdiArea->setObjectName(QStringLiteral("mdiArea"));
    setCentralWidget(mMdiArea);
    buildMenus();
    statusBar()->showMessage(QStringLiteral("Pronto"));
    resize(900, 620);
    setApplicationMainWindow(this);
}

void HostWindow::buildMenus()
{
    QMenu *purchasing = menuBar()->addMenu(QStringLiteral("&Compras"));
    // A new row in the table is enough for both the menu entry and the lookup in openScreen. The
    // action's object name is "act" plus the code, as in actXPL04810.
    for (const ScreenEntry &entry : screens) {
        QAction *action = purchasing->addAction(QString::fromUtf8(entry.caption));
        action->setObjectName(QStringLiteral("act") + QString::fromLatin1(entry.code));
        // The lambda keeps its own copy, since it runs long after this local is gone.
        const QString code = QString::fromLatin1(entry.code);
        connectGuarded(action, &QAction::triggered, this, [this, code] { openScreen(code); });
    }
    purchasing->addSeparator();
    QAction *quit = purchasing->addAction(QStringLiteral("&Sair"));
    connect(quit, &QAction::triggered, this, &QWidget::close);

    QMenu *windows = menuBar()->addMenu(QStringLiteral("&Janela"));
    connect(windows->addAction(QStringLiteral("&Cascata")), &QAction::triggered, mMdiArea,
            &QMdiArea::cascadeSubWindows);
    connect(windows->addAction(QStringLiteral("&Lado a lado")), &QAction::triggered, mMdiArea,
            &QMdiArea::tileSubWindows);
}

void HostWindow::openScreen(const QString &screenCode)
{
    guarded([&] {
        for (const ScreenEntry &entry : screens) {
            // Case is ignored, so "xpl04810" typed on the command line also finds the row and
            // loads Pkg_xpl04810.
            if (screenCode.compare(QLatin1String(entry.code), Qt::CaseInsensitive) == 0) {
                mLoader.openScreen(QString::fromLatin1(entry.module));
                return;
            }
        }
        // Reached only when no row matched; thrown inside the guarded call, so it is reported the
        // same way as a module that fails to load.
        throw HostError(QStringLiteral("Tela %1 desconhecida.").arg(screenCode));
    });
}

} // namespace xpl
