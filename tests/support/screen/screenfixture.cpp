/*
 * Brings up the export form inside a demo world and takes it down before that world ends. The base
 * class is built first and the dialogs member next, so the host is opened in the constructor body,
 * when the scripted dialogs exist to answer its sign-in.
 */
#include "support/screen/screenfixture.h"

#include "screen/exportalistapr.h"
#include "screen/package.h"

#include <QCoreApplication>

namespace xpl::test {

namespace {
DemoWorld::Options worldOptions(const QString &idSisDos, const QString &extraHostSettings,
                                const QString &extraServerSettings)
{
    DemoWorld::Options options;
    options.idSisDos = idSisDos;
    options.extraHostSettings = extraHostSettings;
    options.extraServerSettings = extraServerSettings;
    return options;
}
} // namespace

ScreenFixture::ScreenFixture(const QString &idSisDos, const QString &extraHostSettings,
                             const QString &extraServerSettings)
    : DemoWorld(worldOptions(idSisDos, extraHostSettings, extraServerSettings))
{
    openHost(dialogs);
}

ScreenFixture::~ScreenFixture()
{
    closeScreen();
}

TfrmExportaListaPr *ScreenFixture::open()
{
    IniProc();
    if (frmExportaListaPr)
        frmExportaListaPr->FormActivate();
    QCoreApplication::processEvents();
    return frmExportaListaPr;
}

void ScreenFixture::closeScreen()
{
    if (boIdCriado && frmExportaListaPr)
        frmExportaListaPr->close();
    for (int i = 0; i < 5; ++i) {
        // Deferred deletes need this explicit call when no event loop runs; the rounds repeat
        // because one deletion can post further events.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

} // namespace xpl::test
