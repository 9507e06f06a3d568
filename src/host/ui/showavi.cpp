#include "host/ui/showavi.h"

#include "host/ui/appwindow.h"
#include "host/ui/waitanimation.h"
#include "platform/core/uiwait.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace xpl {

namespace {
struct WaitPanelState
{
    int depth = 0;
    QPointer<QFrame> panel;
};

WaitPanelState &state()
{
    static WaitPanelState waitState;
    return waitState;
}

QString captionFor(int kind)
{
    return kind == AviKind::PreparingData ? QStringLiteral("Preparando dados...")
                                          : QStringLiteral("Aguarde...");
}

QFrame *createPanel(QWidget *host, int kind)
{
    // Over a main window the panel is its child, so it moves and closes with it; without one it
    // is a small frameless window in the middle of the screen.
    auto *panel = host ? new QFrame(host) : new QFrame(nullptr, Qt::FramelessWindowHint | Qt::Tool);
    panel->setObjectName(QStringLiteral("panShowAvi"));
    panel->setFrameShape(QFrame::Box);
    panel->setFrameShadow(QFrame::Raised);
    panel->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(10, 8, 10, 8);
    auto *animation = new TAnimate(panel);
    animation->setObjectName(QStringLiteral("aniShowAvi"));
    animation->setFixedSize(animation->sizeHint());
    layout->addWidget(animation, 0, Qt::AlignHCenter);
    auto *caption = new QLabel(captionFor(kind), panel);
    caption->setAlignment(Qt::AlignCenter);
    layout->addWidget(caption);
    panel->adjustSize();

    QRect area;
    if (host)
        area = host->rect();
    else if (const QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    QRect frame = panel->geometry();
    frame.moveCenter(area.center());
    panel->setGeometry(frame);
    animation->setActive(true);
    return panel;
}
} // namespace

void ActiveShowAvi(QWidget *mainWindow, int kind)
{
    WaitPanelState &wait = state();
    if (wait.depth++ > 0 && wait.panel)
        return;
    QWidget *host = mainWindow ? mainWindow : applicationMainWindow();
    wait.panel = createPanel(host ? host->window() : nullptr, kind);
    wait.panel->show();
    wait.panel->raise();
    wait.panel->repaint();
    // One pass so the panel is on screen before the caller blocks the UI thread.
    processEventsWithoutInput();
}

void DeactiveShowAvi()
{
    WaitPanelState &wait = state();
    if (wait.depth == 0)
        return;
    if (--wait.depth == 0)
        delete wait.panel.data();
}

bool isShowAviActive()
{
    return state().panel && state().panel->isVisible();
}

} // namespace xpl
