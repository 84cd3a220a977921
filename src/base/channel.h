#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <utility>

#include "base/clock.h"

namespace tessoric {

// Why a receive returned no value.
enum class RecvError {
    Empty,   // nothing queued right now (try_recv)
    Timeout, // nothing arrived in time (recv_for)
    Closed,  // nothing queued and every sender is gone
};

namespace channel_detail {

template <class T>
struct Shared {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;
};

} // namespace channel_detail

template <class T>
class Receiver;

// The sending end of an unbounded multi-producer, single-consumer channel.
// Copies are further senders; the channel closes when the last one is gone.
template <class T>
class Sender final {
public:
    Sender(Sender const& other) : m_shared(other.m_shared) { attach(); }
    Sender(Sender&& other) noexcept : m_shared(std::move(other.m_shared)) {}
    Sender& operator=(Sender other) noexcept
    {
        std::swap(m_shared, other.m_shared);
        return *this;
    }
    ~Sender() { detach(); }

    // Queues `value`; false when the receiver is gone (the value is dropped).
    bool send(T value) const
    {
        if (!m_shared)
            return false;
        {
            std::lock_guard lock(m_shared->mutex);
            if (!m_shared->receiver_alive)
                return false;
            m_shared->queue.push_back(std::move(value));
        }
        m_shared->ready.notify_one();
        return true;
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel();

    explicit Sender(std::shared_ptr<channel_detail::Shared<T>> shared) : m_shared(std::move(shared))
    {
        attach();
    }

    void attach()
    {
        if (!m_shared)
            return;
        std::lock_guard lock(m_shared->mutex);
        ++m_shared->senders;
    }

    void detach()
    {
        if (!m_shared)
            return;
        bool last = false;
        {
            std::lock_guard lock(m_shared->mutex);
            last = --m_shared->senders == 0;
        }
        if (last)
            m_shared->ready.notify_all();
        m_shared.reset();
    }

    std::shared_ptr<channel_detail::Shared<T>> m_shared;
};

// The receiving end; one owner, movable.
template <class T>
class Receiver final {
public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    Receiver(Receiver const&) = delete;
    Receiver& operator=(Receiver const&) = delete;
    ~Receiver()
    {
        if (!m_shared)
            return;
        std::lock_guard lock(m_shared->mutex);
        m_shared->receiver_alive = false;
        m_shared->queue.clear();
    }

    // Takes the oldest queued value without waiting. Values still queued are
    // delivered before a closed channel reports Closed.
    std::expected<T, RecvError> try_recv()
    {
        std::lock_guard lock(m_shared->mutex);
        return take_locked(RecvError::Empty);
    }

    // Waits for a value without a time limit.
    std::expected<T, RecvError> recv()
    {
        std::unique_lock lock(m_shared->mutex);
        m_shared->ready.wait(lock, [&] { return !m_shared->queue.empty() || m_shared->senders == 0; });
        return take_locked(RecvError::Closed);
    }

    // Waits at most `timeout` on `clock` for a value.
    std::expected<T, RecvError> recv_for(Duration timeout, Clock& clock)
    {
        Instant const deadline = clock.now() + timeout;
        std::unique_lock lock(m_shared->mutex);
        for (;;) {
            if (!m_shared->queue.empty() || m_shared->senders == 0)
                return take_locked(RecvError::Closed);
            Instant const now = clock.now();
            if (now >= deadline)
                return std::unexpected(RecvError::Timeout);
            clock.wait_on(m_shared->ready, lock, deadline - now);
        }
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel();

    explicit Receiver(std::shared_ptr<channel_detail::Shared<T>> shared) : m_shared(std::move(shared)) {}

    std::expected<T, RecvError> take_locked(RecvError when_empty)
    {
        if (!m_shared->queue.empty()) {
            T value = std::move(m_shared->queue.front());
            m_shared->queue.pop_front();
            return value;
        }
        if (m_shared->senders == 0)
            return std::unexpected(RecvError::Closed);
        return std::unexpected(when_empty);
    }

    std::shared_ptr<channel_detail::Shared<T>> m_shared;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel()
{
    auto shared = std::make_shared<channel_detail::Shared<T>>();
    return {Sender<T>(shared), Receiver<T>(shared)};
}

} // namespace tessoric
