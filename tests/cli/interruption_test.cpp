// The signal watcher of the headless export: it sleeps until a signal or the export's end, so
// the command exits as soon as the export is done.
#include "cli/interruption.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

using namespace xpl;

namespace {

// The task folder of this process's thread of that name, if there is one.
std::optional<QString> threadNamed(const QString &name)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).trimmed() == name)
            return tasks.filePath(task);
    }
    return std::nullopt;
}

// How often the thread has gone to sleep of its own accord.
long long voluntarySwitches(const QString &task)
{
    QFile status(task + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return -1;
}

} // namespace

TEST(InterruptWatcher, SleepsUntilTheExportEndsAndLeavesAtOnce)
{
    std::optional<InterruptWatcher> watcher;
    watcher.emplace();
    std::optional<QString> task;
    for (int i = 0; i < 100 && !task; ++i) { // the thread names itself right after it starts
        task = threadNamed(QStringLiteral("xpl-interrupts"));
        if (!task)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(task) << "no watcher thread";
    // Asleep in one wait: a watcher that wakes on a timer to look for the end would switch here.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const long long before = voluntarySwitches(*task);
    ASSERT_GE(before, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    EXPECT_EQ(voluntarySwitches(*task), before) << "the watcher woke while nothing happened";
    watcher.reset(); // joins it
    // The kernel drops a joined thread's entry in /proc a moment after the join returns.
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        gone = !threadNamed(QStringLiteral("xpl-interrupts"));
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(gone) << "the watcher thread is still there after its join";
}
