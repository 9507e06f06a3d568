/*
 * Opens the module's single screen and tracks it in globals. IniProc calls CriaExportaListaPr,
 * which builds the form only while boIdCriado is false, inside an MDI subwindow if the host has an
 * MDI area and as a window of its own otherwise, then brings it to the front. screenClosed resets
 * pointer and flag together, so the next call builds a new form instead of touching a closed one.
 */
#include "screen/package.h"

#include "host/ui/appwindow.h"
#include "host/ui/guard.h"
#include "screen/exportalistapr.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace xpl {

TfrmExportaListaPr *frmExportaListaPr = nullptr;
bool boIdCriado = false;
bool boPrimVez = false;

namespace {
// The host's MDI area, when the screen runs inside the host client.
QMdiArea *hostMdiArea()
{
    QWidget *main = applicationMainWindow();
    return main ? main->findChild<QMdiArea *>() : nullptr;
}

// The busy cursor while the screen is created; put back on every way out.
struct BusyCursor
{
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

void bringToFront(TfrmExportaListaPr *form)
{
    // Inside an MDI area the form's parent is its subwindow, and that is what must be restored and
    // activated.
    if (auto *subWindow = qobject_cast<QMdiSubWindow *>(form->parentWidget())) {
        subWindow->showNormal();
        if (QMdiArea *area = subWindow->mdiArea())
            area->setActiveSubWindow(subWindow);
        return;
    }
    form->showNormal();
    form->raise();
    form->activateWindow();
}
} // namespace

void CriaExportaListaPr()
{
    BusyCursor busy;
    if (!boIdCriado) {
        auto form = std::make_unique<TfrmExportaListaPr>();
        form->setAttribute(Qt::WA_DeleteOnClose);
        if (QMdiArea *area = hostMdiArea()) {
            QMdiSubWindow *subWindow = area->addSubWindow(form.get());
            subWindow->setAttribute(Qt::WA_DeleteOnClose);
            TfrmExportaListaPr *screen = form.get();
            connectGuarded(area, &QMdiArea::subWindowActivated, screen, [screen](QMdiSubWindow *activated) {
                if (activated && activated->widget() == screen)
                    screen->FormActivate();
            });
        }
        // Ownership is released only after the wiring: an exception before this deletes the form
        // and leaves boIdCriado false, so a later call can try again.
        frmExportaListaPr = form.release();
        boIdCriado = true;
    }
    bringToFront(frmExportaListaPr);
}

void screenClosed(TfrmExportaListaPr *form)
{
    if (form == frmExportaListaPr) {
        frmExportaListaPr = nullptr;
        boIdCriado = false;
    }
}

} // namespace xpl

extern "C" void IniProc()
{
    xpl::CriaExportaListaPr();
}
