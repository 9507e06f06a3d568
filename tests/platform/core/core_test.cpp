// The widget-free helpers every program shares: system reasons in Portuguese, and the wait that
// keeps the event loop turning while blocking work runs on a helper thread.
#include "platform/core/hosterror.h"
#include "platform/core/systemreason.h"
#include "platform/core/translations.h"
#include "platform/core/uiwait.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

using namespace xpl;

namespace {

TEST(SystemReason, PortugueseFirstThenTheSystemsText)
{
    const QString refused = QString::fromLocal8Bit(std::strerror(ECONNREFUSED));
    EXPECT_EQ(systemReason(ECONNREFUSED), QStringLiteral("conexão recusada (%1)").arg(refused));
    const QString full = QString::fromLocal8Bit(std::strerror(ENOSPC));
    EXPECT_EQ(translatedReason(full), QStringLiteral("não há espaço livre no disco (%1)").arg(full));
    // Unknown reasons pass as they are.
    EXPECT_EQ(translatedReason(QStringLiteral("Unknown error")), QStringLiteral("Unknown error"));
    EXPECT_EQ(systemReason(EDOM), QString::fromLocal8Bit(std::strerror(EDOM)));
}

TEST(UiWait, WithoutAnApplicationTheWorkRunsInline)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id ranOn;
    EXPECT_EQ(uiWait([&] {
                  ranOn = std::this_thread::get_id();
                  return 5;
              }),
              5);
    EXPECT_EQ(ranOn, caller);
}

TEST(UiWait, OnTheMainThreadTimersRunWhileTheWorkBlocksAndFailuresComeBack)
{
    int argc = 1;
    char name[] = "core_test";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, &app, [&ticks] { ++ticks; });
    timer.start();
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id ranOn;
    uiWait([&] {
        ranOn = std::this_thread::get_id();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    EXPECT_NE(ranOn, caller);
    EXPECT_GT(ticks, 0); // the loop turned while the work slept
    EXPECT_FALSE(isWaitingWithoutInput());

    try {
        uiWait([] { throw HostError(QStringLiteral("falha na tarefa")); });
        ADD_FAILURE() << "no exception";
    } catch (const HostError &error) {
        EXPECT_EQ(error.text(), QStringLiteral("falha na tarefa"));
    }
    EXPECT_FALSE(isWaitingWithoutInput());

    // A wait started from an event that the waiting loop delivers is refused before its work runs,
    // with a text saying why; the outer wait goes on to its end.
    bool innerRan = false;
    QString refusal;
    QTimer::singleShot(0, &app, [&] {
        try {
            uiWait([&innerRan] { innerRan = true; });
        } catch (const HostError &error) {
            refusal = error.text();
        }
    });
    bool outerEnded = false;
    uiWait([&outerEnded] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        outerEnded = true;
    });
    EXPECT_TRUE(outerEnded);
    EXPECT_FALSE(innerRan);
    EXPECT_TRUE(
        refusal.startsWith(QStringLiteral("Uma operação demorada foi iniciada enquanto outra ainda estava "
                                          "em andamento")))
        << refusal.toStdString();
    EXPECT_FALSE(isWaitingWithoutInput());
}

// Qt's own texts come in Portuguese, also those of the file copy that Debian's catalogue lacks.
TEST(QtTranslations, FileCopyFailureSpeaksPortuguese)
{
    int argc = 1;
    char name[] = "core_test";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    ASSERT_TRUE(installQtTranslations(app)) << "qt6-translations-l10n is not installed";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile source(folder.filePath(QStringLiteral("modelo.dbf")));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("x");
    source.close();
    ASSERT_FALSE(source.copy(folder.filePath(QStringLiteral("falta/U400.dbf"))));
    const QString text = source.errorString();
    EXPECT_TRUE(text.startsWith(QString::fromUtf8("Não foi possível"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Cannot"))) << text.toStdString();
    EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Undo"), QStringLiteral("&Desfazer"));
}

} // namespace
