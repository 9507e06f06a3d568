/*
 * Runs failing code inside guarded() and behind connectGuarded() and checks which messages the
 * user would get. Whatever is thrown must end in the guard: an abort silently, anything else as
 * one error message. Each test creates its ScriptedDialogs before the guarded code runs, then
 * compares the recorded texts as a whole list, so that a missing message and a repeated one both
 * fail.
 */
#include "support/scripteddialogs.h"
#include "whenmodalopens.h"

#include "host/base/abort.h"
#include "host/ui/guard.h"
#include "platform/core/hosterror.h"

#include <QTest>
#include <stdexcept>

using namespace xpl;

namespace {
// A sender with signals of several shapes.
class Sender : public QObject
{
    Q_OBJECT

public:
Q_SIGNALS:
    void plain();
    void withText(const QString &text, int number);
};
} // namespace

class GuardTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void failuresAreReported_data()
    {
        // The kind picks the branch of the switch in the test; 4 falls to the default, which
        // throws nothing.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("abort stays silent") << 0 << QStringList();
        QTest::newRow("host error") << 1
                                    << QStringList{QStringLiteral("Não foi possível abrir o arquivo X.")};
        QTest::newRow("standard exception") << 2 << QStringList{QStringLiteral("disk full")};
        QTest::newRow("unknown exception") << 3 << QStringList{QStringLiteral("Erro inesperado.")};
        QTest::newRow("no failure") << 4 << QStringList();
    }

    void failuresAreReported()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, shown);
        test::ScriptedDialogs dialogs;
        // Without this flag the two silent rows would pass even if the guard never called its
        // function.
        bool ranToThrow = false;
        guarded([&] {
            ranToThrow = true;
            switch (kind) {
            case 0:
                // The abort carries a text, yet it must not appear in the dialogs.
                throw EAbort(QStringLiteral("já mostrado"));
            case 1:
                throw HostError(QStringLiteral("Não foi possível abrir o arquivo X."));
            case 2:
                throw std::runtime_error("disk full");
            case 3:
                // An int has no message to read and is no std::exception, so the guard can only
                // report a general text.
                throw 42;
            default:
                break;
            }
        });
        QVERIFY(ranToThrow);
        QCOMPARE(dialogs.texts, shown);
        // For the silent rows the list is empty and the loop checks nothing; the comparison above
        // covers them.
        for (const auto &entry : dialogs.shown) {
            QCOMPARE(entry.type, MessageType::Error);
            QCOMPARE(entry.buttons, MessageButtons(MessageButton::Ok));
        }
    }

    // MensErro(text, true) shows once and aborts; the guard must not show it a second time.
    void mensErroShownOnce()
    {
        test::ScriptedDialogs dialogs;
        guarded([] { MensErro(QStringLiteral("Data inválida: 'x'."), true); });
        QCOMPARE(dialogs.texts, QStringList{QStringLiteral("Data inválida: 'x'.")});
    }

    // Even a dialog service that fails cannot make an exception leave the guard.
    void failingServiceDoesNotEscape()
    {
        test::ScriptedDialogs dialogs;
        dialogs.throwOnMessage = true;
        guarded([] { throw HostError(QStringLiteral("falhou")); });
        // The text is listed once although showing it threw, so the guard does not try to report
        // the second failure as well.
        QCOMPARE(dialogs.texts, QStringList{QStringLiteral("falhou")});
    }

    // Handlers connected through connectGuarded get the signal's leading arguments, and a
    // failure inside them is reported once, from a direct emit and from the event loop alike.
    void connectedHandlers()
    {
        test::ScriptedDialogs dialogs;
        Sender sender;
        QObject context;
        QStringList received;
        connectGuarded(&sender, &Sender::withText, &context, [&](const QString &text, int number) {
            // Recorded before the throw, so the list shows that the handler ran even when it
            // fails.
            received.append(QStringLiteral("%1:%2").arg(text).arg(number));
            if (number < 0)
                throw HostError(QStringLiteral("número negativo"));
        });
        connectGuarded(&sender, &Sender::withText, &context,
                       [&](const QString &text) { received.append(text); });
        connectGuarded(&sender, &Sender::plain, &context, [&] { throw std::logic_error("plain failed"); });
        // Being queued, this handler runs only in a later turn of the event loop and marks that an
        // emit of plain is finished.
        connectGuarded(
            &sender, &Sender::plain, &context, [&] { received.append(QStringLiteral("after")); },
            Qt::QueuedConnection);

        Q_EMIT sender.withText(QStringLiteral("a"), 1);
        // The first handler throws on -1, yet the second still receives "b": an exception leaving
        // the first would have cut the emit short.
        Q_EMIT sender.withText(QStringLiteral("b"), -1);
        QCOMPARE(received, (QStringList{QStringLiteral("a:1"), QStringLiteral("a"), QStringLiteral("b:-1"),
                                        QStringLiteral("b")}));
        QCOMPARE(dialogs.texts, QStringList{QStringLiteral("número negativo")});

        // Here the signal is emitted from the event loop, where no caller of the test could catch
        // an exception.
        QMetaObject::invokeMethod(&sender, &Sender::plain, Qt::QueuedConnection);
        // The throwing handler runs directly during the emit and "after" is delivered later, so
        // once it arrives the failure has already been reported.
        QTRY_VERIFY(received.contains(QStringLiteral("after")));
        QCOMPARE(dialogs.texts,
                 (QStringList{QStringLiteral("número negativo"), QStringLiteral("plain failed")}));

        // The connection ends with its context.
        received.clear();
        {
            QObject shortLived;
            connectGuarded(&sender, &Sender::plain, &shortLived,
                           [&] { received.append(QStringLiteral("gone")); });
        }
        dialogs.shown.clear();
        // The throwing handler is still connected and fails again; only the absence of "gone"
        // matters here.
        Q_EMIT sender.plain();
        // Delivers what is still queued, so a late call would be noticed too.
        QCoreApplication::processEvents();
        QVERIFY(!received.contains(QStringLiteral("gone")));
    }
};

QTEST_MAIN(GuardTest)
#include "guard_test.moc"
