// The screen inside the host's main window: opened from the host as an MDI child, activations
// run FormActivate, IniProc restores a minimized or maximized child, the error list grows with
// the child, and moving to the child's frame (its close button) runs no field check.
#include "support/screen/formdriver.h"
#include "support/screen/screenfixture.h"

#include "host/app/hostwindow.h"
#include "host/ui/hostlook.h"
#include "screen/exportalistapr.h"
#include "screen/package.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

using namespace xpl;
using namespace xpl::test;

namespace {

// The host's main window with the screen opened from it, as the user opens it.
struct HostWithScreen
{
    HostWithScreen() : host(QStringLiteral(XPL_BINARY_DIR "/bin"))
    {
        host.show();
        host.openScreen(QStringLiteral("XPL04810"));
    }
    ~HostWithScreen()
    {
        if (subWindow)
            subWindow->close();
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
    QMdiSubWindow *screenWindow()
    {
        subWindow =
            frmExportaListaPr ? qobject_cast<QMdiSubWindow *>(frmExportaListaPr->parentWidget()) : nullptr;
        return subWindow;
    }

    HostWindow host;
    QPointer<QMdiSubWindow> subWindow;
};

} // namespace

class MdiTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { applyHostLook(*qApp); }

    void openedAsAChildOfTheHostAndActivated()
    {
        ScreenFixture fixture;
        HostWithScreen h;
        QVERIFY(boIdCriado);
        QMdiSubWindow *child = h.screenWindow();
        QVERIFY(child);
        QCOMPARE(h.host.mdiArea()->subWindowList().size(), 1);
        QCOMPARE(child->widget(), static_cast<QWidget *>(frmExportaListaPr));
        QTRY_VERIFY(!boPrimVez); // the first activation ran through the MDI area
        QCOMPARE(FormDriver(frmExportaListaPr).selection().stRegiao, QStringLiteral("T"));
        QVERIFY(fixture.dialogs.texts.isEmpty());

        // A second IniProc brings the same child back, adding none.
        h.host.openScreen(QStringLiteral("XPL04810"));
        QCOMPARE(h.host.mdiArea()->subWindowList().size(), 1);
    }

    // Activating the child after another one runs FormActivate again: with the first-activation
    // work pending once more it is done again, while a later activation keeps the user's choices.
    void activationRunsFormActivate()
    {
        ScreenFixture fixture;
        HostWithScreen h;
        QMdiSubWindow *child = h.screenWindow();
        QTRY_VERIFY(!boPrimVez);
        auto *other = h.host.mdiArea()->addSubWindow(new QWidget);
        other->show();
        h.host.mdiArea()->setActiveSubWindow(other);
        FormDriver(frmExportaListaPr).ctx().selection().stRegiao = QStringLiteral("'001'");
        h.host.mdiArea()->setActiveSubWindow(child);
        QCOMPARE(FormDriver(frmExportaListaPr).selection().stRegiao, QStringLiteral("'001'"));

        h.host.mdiArea()->setActiveSubWindow(other);
        boPrimVez = true;
        h.host.mdiArea()->setActiveSubWindow(child);
        QVERIFY(!boPrimVez);
        QCOMPARE(FormDriver(frmExportaListaPr).selection().stRegiao, QStringLiteral("T"));
    }

    void iniProcRestoresTheChild_data()
    {
        QTest::addColumn<bool>("maximized");
        QTest::newRow("minimized") << false;
        QTest::newRow("maximized") << true;
    }

    void iniProcRestoresTheChild()
    {
        QFETCH(bool, maximized);
        ScreenFixture fixture;
        HostWithScreen h;
        QMdiSubWindow *child = h.screenWindow();
        if (maximized)
            child->showMaximized();
        else
            child->showMinimized();
        QVERIFY(maximized ? child->isMaximized() : child->isMinimized());
        IniProc();
        QVERIFY(!child->isMinimized() && !child->isMaximized());
        QCOMPARE(h.host.mdiArea()->activeSubWindow(), child);
        QCOMPARE(frmExportaListaPr->size(), QSize(572, 296));
    }

    // Maximized, the error list takes the room the child gains; the rest keeps its place.
    void errorListGrowsWithTheChild()
    {
        ScreenFixture fixture;
        HostWithScreen h;
        QMdiSubWindow *child = h.screenWindow();
        TfrmExportaListaPr *s = frmExportaListaPr;
        const FormDriver form(s);
        const QRect before = form.lsbErros()->geometry();
        h.host.resize(1000, 700);
        child->showMaximized();
        QTRY_VERIFY(s->width() > 572 && s->height() > 296);
        const QRect after = form.lsbErros()->geometry();
        QCOMPARE(after.width() - before.width(), s->width() - 572);
        QCOMPARE(after.height() - before.height(), s->height() - 296);
        QCOMPARE(form.panErro()->y(), 187);
        QCOMPARE(s->panProgresso->geometry().bottom(), s->height() - 1);
        QCOMPARE(s->grbDadosRel->geometry(), QRect(0, 0, 513, 187));
    }

    // Pressing the child's close button moves the focus to the child's frame: that is not leaving
    // the folder edit for another control, so no check runs, and the close then goes through,
    // also with the application server down.
    void closeButtonRunsNoFieldCheck()
    {
        ScreenFixture fixture;
        HostWithScreen h;
        QMdiSubWindow *child = h.screenWindow();
        h.host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&h.host));
        TfrmExportaListaPr *s = frmExportaListaPr;
        const FormDriver form(s);
        form.medDiretorio()->setText(fixture.exportFolder());
        form.medDiretorio()->setFocus(Qt::MouseFocusReason);
        QVERIFY(form.medDiretorio()->hasFocus());
        fixture.server().stop();
        form.ctx().server().disconnect();
        child->setFocus(Qt::MouseFocusReason);
        QVERIFY2(fixture.dialogs.texts.isEmpty(), qPrintable(fixture.dialogs.texts.join(QLatin1Char('\n'))));
        child->close();
        QTRY_VERIFY(!boIdCriado);
        QVERIFY(fixture.dialogs.texts.isEmpty());
    }
};

QTEST_MAIN(MdiTest)
#include "mdi_test.moc"
