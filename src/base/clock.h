#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tessoric {

// Deadlines and budgets are instants on a monotonic clock that does not advance
// while the machine sleeps.
using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::nanoseconds;

class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() = 0;
    virtual void sleep_for(Duration duration) = 0;
    // Waits on `cv` (whose mutex `lock` holds) until notified or `duration` has
    // passed. May wake early; callers check their condition again.
    virtual void wait_on(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                         Duration duration) = 0;
};

// The system's monotonic clock and real sleeps.
class SystemClock final : public Clock {
public:
    Instant now() override;
    void sleep_for(Duration duration) override;
    void wait_on(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                 Duration duration) override;
};

// The process-wide real clock.
Clock& system_clock();

// A clock for tests: time moves only when someone sleeps or waits on it, so a
// 30-second deadline passes in microseconds. Safe to use from several threads.
class ManualClock final : public Clock {
public:
    ManualClock();
    Instant now() override;
    void sleep_for(Duration duration) override;
    // Advances the time by `duration` without blocking.
    void wait_on(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                 Duration duration) override;
    void advance(Duration duration);
    // Time passed since the clock was made.
    Duration elapsed();

private:
    std::mutex m_mutex;
    Instant m_start;
    Instant m_now;
};

} // namespace tessoric
