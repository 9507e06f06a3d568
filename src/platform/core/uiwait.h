#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace xpl {

// Runs blocking work (a server call, a query, a transfer, unpacking) so that the windows stay
// painted and animations keep running: on the application's main thread the work runs on a
// helper thread while the main thread waits in a local event loop that delivers paint, timer and
// posted events but discards user input (clicks, keys, wheel, window close), so the user cannot
// start anything else meanwhile and nothing is cancelled. Without a QCoreApplication, or when
// called off the main thread (including from inside such work), the work runs inline. A failure
// of the work is rethrown on the caller's thread as it was thrown.
// The work must not touch objects of the main thread (widgets, database connections, files it
// opened): it gets what it needs and hands its results back when done.
// A wait started on the main thread while it already waits (from a timer or a posted event that
// the waiting loop delivered) is refused with a HostError before its work runs: the waits would
// end in the wrong order and the outer one would hang behind the inner.
void runWithoutInput(const std::function<void()> &work);

// The same for work that returns a value.
template <class F> auto uiWait(F &&work) -> std::invoke_result_t<F &>
{
    using Result = std::invoke_result_t<F &>;
    if constexpr (std::is_void_v<Result>) {
        runWithoutInput([&] { work(); });
    } else {
        std::optional<Result> result;
        runWithoutInput([&] { result.emplace(work()); });
        return std::move(*result);
    }
}

// Delivers the pending paint, timer and posted events of the main thread once, discarding user
// input instead of keeping it for later; for loops that do their work on the main thread.
void processEventsWithoutInput();

// True while the main thread waits in runWithoutInput (for tests and diagnostics).
bool isWaitingWithoutInput();

// True when runWithoutInput, called here and now, hands its work to a helper thread (the
// application's main thread); false when it runs the work inline.
bool waitUsesHelperThread();

} // namespace xpl
