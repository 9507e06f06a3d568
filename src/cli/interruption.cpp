#include "cli/interruption.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>

namespace xpl {

namespace {

std::atomic<int> gSignal{0};
std::thread gWatcher;
int gSignalFd = -1;
int gDonePipe[2] = {-1, -1}; // written once when the export is done: wakes the watcher at once

// Long enough for a row loop or a status step to notice; a blocking server call or download may
// not, and is ended then.
constexpr int kGraceMs = 5000;

sigset_t watchedSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

QString signalName(int signal)
{
    return signal == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM");
}

// Waits, without waking in between, for the export's end or one of the signals (as many fds as
// watched, the done pipe first), at most timeoutMs (-1: no limit). True when the export is done.
bool waitFor(int fdCount, int timeoutMs)
{
    pollfd fds[2] = {{gDonePipe[0], POLLIN, 0}, {gSignalFd, POLLIN, 0}};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int wait = timeoutMs;
        if (timeoutMs >= 0)
            wait = int(std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                     deadline - std::chrono::steady_clock::now())
                                                     .count()));
        const int ready = ::poll(fds, nfds_t(fdCount), wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return true; // cannot watch: behave as if nothing came
        return ready == 0 ? false : (fds[0].revents != 0);
    }
}

void watch()
{
    if (waitFor(2, -1))
        return;
    signalfd_siginfo info{};
    if (::read(gSignalFd, &info, sizeof info) != ssize_t(sizeof info))
        return;
    const int signal = int(info.ssi_signo);
    gSignal.store(signal);
    if (waitFor(1, kGraceMs))
        return;
    const QByteArray text = (Interrupted(signal).text() + QLatin1Char('\n')).toUtf8();
    (void)::write(STDERR_FILENO, text.constData(), static_cast<size_t>(text.size()));
    ::_exit(128 + signal);
}

} // namespace

InterruptWatcher::InterruptWatcher()
{
    const sigset_t set = watchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    gSignalFd = ::signalfd(-1, &set, SFD_CLOEXEC);
    if (gSignalFd < 0 || ::pipe2(gDonePipe, O_CLOEXEC) != 0) {
        // No watcher: the signals then end the process as they would without one.
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        return;
    }
    gWatcher = std::thread(watch);
    pthread_setname_np(gWatcher.native_handle(), "xpl-interrupts");
}

InterruptWatcher::~InterruptWatcher()
{
    if (gWatcher.joinable()) {
        const char done = 1;
        (void)::write(gDonePipe[1], &done, 1);
        gWatcher.join();
    }
    for (int fd : {gSignalFd, gDonePipe[0], gDonePipe[1]})
        if (fd >= 0)
            ::close(fd);
    gSignalFd = gDonePipe[0] = gDonePipe[1] = -1;
}

Interrupted::Interrupted(int signal) : mSignal(signal), mUtf8(text().toUtf8()) {}

QString Interrupted::text() const
{
    return QStringLiteral("Exportação interrompida pelo sinal %1. A tabela ficou com as linhas gravadas até "
                          "aqui e o arquivo EXPORTA.CFG não foi gravado; exporte novamente.")
        .arg(signalName(mSignal));
}

void throwIfInterrupted()
{
    if (const int signal = gSignal.load(std::memory_order_relaxed))
        throw Interrupted(signal);
}

} // namespace xpl
