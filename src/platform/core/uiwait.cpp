#include "platform/core/uiwait.h"

#include "platform/core/hosterror.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <exception>
#include <thread>

namespace xpl {

namespace {

// Events that come from the user rather than the program.
bool isUserInput(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::InputMethod:
    case QEvent::Drop:
    case QEvent::DragEnter:
    case QEvent::DragMove:
        return true;
    case QEvent::Close:
        // The user closing a window; the program's own close() is not spontaneous.
        return event->spontaneous();
    default:
        return false;
    }
}

// Discards user input for the application while it is installed.
class InputBlocker final : public QObject
{
public:
    InputBlocker() { QCoreApplication::instance()->installEventFilter(this); }
    ~InputBlocker() override { QCoreApplication::instance()->removeEventFilter(this); }
    InputBlocker(const InputBlocker &) = delete;
    InputBlocker &operator=(const InputBlocker &) = delete;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (!isUserInput(event))
            return false;
        event->ignore();
        return true;
    }
};

// Only the main thread waits, so a plain flag would do; atomic for isWaitingWithoutInput's readers.
std::atomic<bool> waiting = false;

bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

void runWithoutInput(const std::function<void()> &work)
{
    if (!onMainThread()) {
        work();
        return;
    }
    if (waiting) {
        throw HostError(QStringLiteral(
            "Uma operação demorada foi iniciada enquanto outra ainda estava em andamento e foi recusada. "
            "Aguarde o fim da operação em curso e tente de novo."));
    }
    QEventLoop loop;
    std::exception_ptr failure;
    InputBlocker blocker;
    waiting = true;
    std::thread helper([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        // Queued: the loop may not have started yet; it quits as soon as it runs this.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    helper.join();
    waiting = false;
    if (failure)
        std::rethrow_exception(failure);
}

void processEventsWithoutInput()
{
    if (!onMainThread())
        return;
    InputBlocker blocker;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool isWaitingWithoutInput()
{
    return waiting;
}

bool waitUsesHelperThread()
{
    return onMainThread();
}

} // namespace xpl
