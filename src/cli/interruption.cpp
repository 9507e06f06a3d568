#include "cli/interruption.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace xpl {

namespace {

std::atomic<int> gSignal{0};
std::atomic<bool> gDone{false};
std::thread gWatcher;

// Long enough for a row loop or a status step to notice; a blocking server call or download may
// not, and is ended then.
constexpr auto kGrace = std::chrono::seconds(5);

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

void watch()
{
    const sigset_t set = watchedSignals();
    const struct timespec tick = {0, 100 * 1000 * 1000};
    int signal = -1;
    while (!gDone.load() && signal < 0)
        signal = sigtimedwait(&set, nullptr, &tick);
    if (signal < 0)
        return;
    gSignal.store(signal);
    const auto deadline = std::chrono::steady_clock::now() + kGrace;
    while (!gDone.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (gDone.load())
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
    gWatcher = std::thread(watch);
}

InterruptWatcher::~InterruptWatcher()
{
    gDone.store(true);
    if (gWatcher.joinable())
        gWatcher.join();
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
