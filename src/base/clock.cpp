#include "base/clock.h"

#include <thread>

namespace tessoric {

Instant SystemClock::now()
{
    return std::chrono::steady_clock::now();
}

void SystemClock::sleep_for(Duration duration)
{
    // std::this_thread::sleep_for resumes after signal interruptions on its own.
    if (duration > Duration::zero())
        std::this_thread::sleep_for(duration);
}

void SystemClock::wait_on(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                          Duration duration)
{
    if (duration > Duration::zero())
        cv.wait_for(lock, duration);
}

Clock& system_clock()
{
    // Never destroyed: detached workers (the reveal fallback, the debouncers)
    // may still sleep on it while the process exits.
    static SystemClock* const clock = new SystemClock();
    return *clock;
}

ManualClock::ManualClock()
    // Far from the epoch, so that "now - 300 s" never underflows in tests.
    : m_start(Instant{} + std::chrono::hours(24 * 365)), m_now(m_start)
{
}

Instant ManualClock::now()
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

void ManualClock::sleep_for(Duration duration)
{
    advance(duration);
    // Let other threads of a test run, as a real sleep would.
    std::this_thread::yield();
}

void ManualClock::wait_on(std::condition_variable&, std::unique_lock<std::mutex>& lock,
                          Duration duration)
{
    lock.unlock();
    sleep_for(duration);
    lock.lock();
}

void ManualClock::advance(Duration duration)
{
    if (duration <= Duration::zero())
        return;
    std::lock_guard lock(m_mutex);
    m_now += duration;
}

Duration ManualClock::elapsed()
{
    std::lock_guard lock(m_mutex);
    return m_now - m_start;
}

} // namespace tessoric
