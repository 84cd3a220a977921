#pragma once

#include <concepts>
#include <exception>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace tessoric {

// A value behind a mutex that tolerates a failed critical section.
//
// When an exception escapes a function run under the lock, the value may be half
// changed, so the guard marks itself poisoned and rethrows. From then on readers
// see the fallback (by default the initial value) and writers skip their change.
template <class T>
class Guarded final {
public:
    explicit Guarded(T initial) : m_fallback(initial), m_value(std::move(initial)) {}
    Guarded(T initial, T fallback) : m_fallback(std::move(fallback)), m_value(std::move(initial)) {}
    Guarded(Guarded const&) = delete;
    Guarded& operator=(Guarded const&) = delete;

    // A copy of the value, or of the fallback when poisoned.
    T snapshot() const
    {
        return read([](T const& value) { return value; });
    }

    // Calls `f(value const&)` under the lock and returns its result; `f` sees the
    // fallback when the guard is poisoned.
    template <class F>
    auto read(F&& f) const -> std::invoke_result_t<F, T const&>
    {
        std::lock_guard lock(m_mutex);
        if (m_poisoned)
            return std::forward<F>(f)(m_fallback);
        return run_poisoning(std::forward<F>(f), std::as_const(m_value));
    }

    // Calls `f(value&)` under the lock unless poisoned; returns whether it ran.
    template <class F>
        requires std::invocable<F, T&>
    bool write(F&& f)
    {
        std::lock_guard lock(m_mutex);
        if (m_poisoned)
            return false;
        run_poisoning(std::forward<F>(f), m_value);
        return true;
    }

    // Replaces the value unless poisoned; returns whether it was replaced.
    bool store(T value)
    {
        return write([&](T& slot) { slot = std::move(value); });
    }

    // Replaces the value and returns the old one; nothing (and no change) when poisoned.
    std::optional<T> exchange(T value)
        requires std::movable<T>
    {
        std::optional<T> old;
        write([&](T& slot) { old = std::exchange(slot, std::move(value)); });
        return old;
    }

    bool is_poisoned() const
    {
        std::lock_guard lock(m_mutex);
        return m_poisoned;
    }

private:
    template <class F, class V>
    decltype(auto) run_poisoning(F&& f, V& value) const
    {
        try {
            return std::forward<F>(f)(value);
        } catch (...) {
            m_poisoned = true;
            throw;
        }
    }

    mutable std::mutex m_mutex;
    mutable bool m_poisoned = false;
    T const m_fallback;
    T m_value;
};

} // namespace tessoric
