#pragma once

#include <QObject>
#include <cstddef>
#include <exception>
#include <tuple>
#include <type_traits>
#include <utility>

namespace xpl {

// Reports a failure that reached an event-handler boundary: EAbort stays silent (its text was
// shown already), HostError and std::exception show their text as an error, anything else shows
// "Erro inesperado.". Never throws, even when showing the message fails.
void reportHandlerFailure(std::exception_ptr failure) noexcept;

// Runs an event handler so that no exception ever reaches Qt: failures are reported as above.
template <class F> void guarded(F &&handler) noexcept
{
    try {
        std::forward<F>(handler)();
    } catch (...) {
        reportHandlerFailure(std::current_exception());
    }
}

namespace detail {
template <class Fn, class Tuple, class Indexes> struct TakesLeading;

template <class Fn, class Tuple, std::size_t... I>
struct TakesLeading<Fn, Tuple, std::index_sequence<I...>>
    : std::is_invocable<Fn &, std::tuple_element_t<I, Tuple>...>
{
};

// Calls fn with as many of the signal's leading arguments as it accepts, as Qt does for slots.
template <std::size_t N, class Fn, class Tuple> void callLeading(Fn &fn, Tuple &args)
{
    if constexpr (TakesLeading<Fn, Tuple, std::make_index_sequence<N>>::value) {
        [&]<std::size_t... I>(std::index_sequence<I...>)
        {
            fn(std::get<I>(args)...);
        }
        (std::make_index_sequence<N>());
    } else {
        static_assert(N > 0, "the handler cannot be called with the signal's arguments");
        if constexpr (N > 0)
            callLeading<N - 1>(fn, args);
    }
}
} // namespace detail

// Connects a signal to a handler run through guarded(); the handler may take the signal's
// leading arguments. The connection ends with the context object.
template <class Sender, class Signal, class Handler>
QMetaObject::Connection connectGuarded(const Sender *sender, Signal signal, const QObject *context,
                                       Handler &&handler, Qt::ConnectionType type = Qt::AutoConnection)
{
    return QObject::connect(
        sender, signal, context,
        [fn = std::forward<Handler>(handler)](const auto &...args) mutable {
            auto arguments = std::forward_as_tuple(args...);
            guarded([&] { detail::callLeading<sizeof...(args)>(fn, arguments); });
        },
        type);
}

} // namespace xpl
