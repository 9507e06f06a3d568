// The window stays live while a server call blocks: the wait animation advances and the window
// repaints, while a click or a key pressed meanwhile does nothing, then or later.
#include "support/loopbackserver.h"
#include "support/screen/formdriver.h"
#include "support/screen/screenfixture.h"

#include "host/ui/buttonflat.h"
#include "host/ui/waitanimation.h"
#include "platform/core/hosterror.h"
#include "platform/core/settings.h"
#include "platform/core/uiwait.h"
#include "platform/net/netconnection.h"
#include "screen/exportalistapr.h"
#include "screen/package.h"

#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace xpl;
using namespace xpl::test;

namespace {

// Counts the paint events a widget receives.
class PaintCounter final : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) : QObject(widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// An application server on loopback that answers the connect check at once and every call only
// after holdMs, the way a server preparing a large reply does.
class SlowServer
{
public:
    explicit SlowServer(int holdMs)
        : mServer([holdMs](const httplib::Request &, httplib::Response &res) {
              std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
              res.set_content("{\"ok\":true,\"kind\":\"text\",\"refs\":[null]}\npronto",
                              "application/octet-stream");
          })
    {
    }
    int port() const { return mServer.port(); }

private:
    LoopbackServer mServer;
};

} // namespace

class LiveWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowStaysLiveAndDeafDuringAServerCall()
    {
        ScreenFixture fixture;
        TfrmExportaListaPr *s = fixture.open();
        const FormDriver form(s);
        QVERIFY(QTest::qWaitForWindowActive(s));
        SlowServer server(1500);
        TNetConnection &connection = form.ctx().server();
        connection.disconnect();
        connection.OnBeforeConnect = [&server](TNetConnection &c) {
            c.setHost(QStringLiteral("127.0.0.1"));
            c.setPort(server.port());
        };
        const QString folderBefore = form.medDiretorio()->text();
        int exportClicks = 0;
        connect(s->sbtImportExport, &QAbstractButton::clicked, s, [&exportClicks] { ++exportClicks; });
        auto *animationPaints = new PaintCounter(form.anmEspera());
        auto *windowPaints = new PaintCounter(s);
        s->setWaitPanelVisible(true);

        // Both checks run inside the call, from timers the local loop must deliver.
        bool early = false, late = false, waitingEarly = false;
        int frameEarly = -1, frameLate = -1, animationPaintsEarly = 0, windowPaintsEarly = 0;
        int animationPaintsLate = 0, windowPaintsLate = 0;
        QTimer::singleShot(300, s, [&] {
            early = true;
            waitingEarly = isWaitingWithoutInput();
            frameEarly = form.anmEspera()->currentFrame();
            animationPaintsEarly = animationPaints->count;
            windowPaintsEarly = windowPaints->count;
            QTest::mouseClick(s->sbtImportExport, Qt::LeftButton);
            form.medDiretorio()->setFocus();
            QTest::keyClicks(form.medDiretorio(), QStringLiteral("xyz"));
            QTest::keyClick(form.medDiretorio(), Qt::Key_F9);
            s->update(); // as a window moved across it would ask
        });
        QTimer::singleShot(1100, s, [&] {
            late = true;
            frameLate = form.anmEspera()->currentFrame();
            animationPaintsLate = animationPaints->count;
            windowPaintsLate = windowPaints->count;
        });

        const ServerReply reply =
            connection.call(QStringLiteral("GetParamGeral"), {ServerArg::value(QString())});
        QVERIFY2(reply.ok, qPrintable(reply.error));
        QCOMPARE(reply.text(), QStringLiteral("pronto"));
        QVERIFY2(early && late, "the timers did not run while the call blocked");
        QVERIFY(waitingEarly);
        QVERIFY2(frameLate != frameEarly, "the wait animation stood still");
        QVERIFY(animationPaintsLate > animationPaintsEarly);
        QVERIFY(windowPaintsLate > windowPaintsEarly);

        // The input was dropped, not kept for after the call.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(exportClicks, 0);
        QCOMPARE(form.medDiretorio()->text(), folderBefore);
        QVERIFY(fixture.dialogs.texts.isEmpty());
        QVERIFY(!isWaitingWithoutInput());

        // Afterwards the same click works again.
        s->setWaitPanelVisible(false);
        fixture.dialogs.answers = {ModalResult::No};
        QTest::mouseClick(s->sbtImportExport, Qt::LeftButton);
        QCOMPARE(exportClicks, 1);
    }

    // A server that takes the connection but never answers ends the screen's creation at the
    // connect limit of the settings (AppServer/ConnectTimeoutSeconds), not the call's 600 s, and
    // the message names the address and that limit.
    void silentServerEndsTheCreationAtTheConnectLimit()
    {
        ScreenFixture fixture;
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        QCOMPARE(::listen(fd, 4), 0);
        QCOMPARE(::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length), 0);
        const int port = ntohs(address.sin_port);
        HostSettings::load(fixture.writeSettings(QStringLiteral("silent.ini"), port,
                                                 QStringLiteral("[AppServer]\nConnectTimeoutSeconds=1\n")));
        QString text;
        try {
            IniProc();
        } catch (const HostError &error) {
            text = error.text();
        }
        ::close(fd);
        HostSettings::load(fixture.settingsPath());
        QVERIFY(!boIdCriado);
        QVERIFY2(text.startsWith(
                     QStringLiteral("Nenhum servidor de aplicação respondeu em 127.0.0.1:%1").arg(port)),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("(1 s)")), qPrintable(text));
    }

    // A failure inside the waited work reaches the caller as it was thrown.
    void failureOfTheWorkReachesTheCaller()
    {
        ScreenFixture fixture;
        fixture.open();
        QVERIFY_THROWS_EXCEPTION(HostError,
                                 uiWait([]() -> int { throw HostError(QStringLiteral("falhou")); }));
        QCOMPARE(uiWait([] { return 42; }), 42);
        // Off the main thread the work runs inline, without a loop.
        int onHelper = 0;
        std::thread helper([&] { onHelper = uiWait([] { return isWaitingWithoutInput() ? -1 : 7; }); });
        helper.join();
        QCOMPARE(onHelper, 7);
    }
};

QTEST_MAIN(LiveWindowTest)
#include "livewindow_test.moc"
