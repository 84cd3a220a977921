/*
 * Folds the chosen mode and the agent reports into one wish and carries it out on a worker thread
 * through a switch backend, by default a child process that holds a systemd inhibitor. update()
 * edits the shared wish and its deadline under one mutex and wakes the worker, which compares the
 * wish with the state it last reached and calls the backend with that mutex released. The thread
 * starts only once something is wanted. A failed switch-on clears `available`, after which wishes
 * to turn on are ignored. Shutdown is final, and the worker turns the helper off before it ends.
 */
#include "lifecycle/keep_awake.h"

#include <condition_variable>
#include <cstdlib>
#include <system_error>
#include <unistd.h>

#include "base/thread_name.h"

namespace tessoric {

std::string_view keep_awake_mode_text(KeepAwakeMode mode)
{
    switch (mode) {
    case KeepAwakeMode::Auto:
        return "auto";
    case KeepAwakeMode::On:
        return "on";
    case KeepAwakeMode::Off:
        break;
    }
    return "off";
}

// Matches exactly, so "On" or an empty text gives nothing instead of a default mode.
std::optional<KeepAwakeMode> parse_keep_awake_mode(std::string_view text)
{
    if (text == "off")
        return KeepAwakeMode::Off;
    if (text == "auto")
        return KeepAwakeMode::Auto;
    if (text == "on")
        return KeepAwakeMode::On;
    return std::nullopt;
}

// ------------------------------------------------------------------ helper

namespace {

std::optional<std::filesystem::path> find_program(std::initializer_list<char const*> candidates)
{
    for (char const* candidate : candidates) {
        if (::access(candidate, X_OK) == 0)
            return std::filesystem::path(candidate);
    }
    return std::nullopt;
}

} // namespace

std::optional<SpawnRequest> keep_awake_helper_request()
{
    auto inhibit = find_program({"/usr/bin/systemd-inhibit", "/bin/systemd-inhibit"});
    auto cat = find_program({"/usr/bin/cat", "/bin/cat"});
    if (!inhibit || !cat)
        return std::nullopt;
    char const* path = std::getenv("PATH");
    return SpawnRequest{
        .program = *inhibit,
        .arguments = {"--what=idle:sleep", "--who=Tessoric", "--why=Agents are running", "--mode=block",
                      cat->string()},
        .working_directory = "/",
        .path_variable = path && *path ? path : "/usr/bin:/bin",
    };
}

KeepAwakeHelper::KeepAwakeHelper(ProcessSpawner& spawner, Clock& clock, std::optional<SpawnRequest> request,
                                 Duration settle)
    : m_spawner(spawner), m_clock(clock), m_request(std::move(request)), m_settle(settle)
{
}

KeepAwakeHelper::~KeepAwakeHelper()
{
    std::lock_guard lock(m_mutex);
    stop_locked();
}

bool KeepAwakeHelper::switch_to(bool on)
{
    std::lock_guard lock(m_mutex);
    if (!on) {
        stop_locked();
        return true;
    }
    return start_locked();
}

std::optional<int> KeepAwakeHelper::child_pid() const
{
    std::lock_guard lock(m_mutex);
    if (!m_child)
        return std::nullopt;
    return m_child->pid();
}

// Needs m_mutex held and keeps it through the settle wait, so a concurrent child_pid() or
// switch_to() blocks until the start is decided. With the default 250 ms and a poll every 10 ms,
// the child is checked about 25 times.
bool KeepAwakeHelper::start_locked()
{
    if (m_child) {
        auto status = m_child->try_wait();
        // Only a successful answer without a status means still running; an error is treated like
        // an ended child and leads to a new start.
        if (status && !status->has_value())
            return true;
        m_child.reset(); // ended: forget it and its pipe
    }
    if (!m_request)
        return false;
    auto spawned = m_spawner.spawn(*m_request);
    if (!spawned)
        return false;
    m_child = std::move(*spawned);
    // A helper that cannot take the inhibitor gives up within moments.
    Instant const settled = m_clock.now() + m_settle;
    for (;;) {
        auto status = m_child->try_wait();
        if (!status || status->has_value()) {
            m_child.reset();
            return false;
        }
        if (m_clock.now() >= settled)
            return true;
        m_clock.sleep_for(std::chrono::milliseconds(10));
    }
}

void KeepAwakeHelper::stop_locked()
{
    // Moving the child out leaves m_child empty, so a second stop does nothing and the child is
    // released on every return.
    std::unique_ptr<ChildProcess> child = std::move(m_child);
    if (!child)
        return;
    // End-of-file alone ends the helper; the signal makes it certain.
    child->close_stdin();
    auto status = child->try_wait();
    if (status && status->has_value())
        return;
    (void)child->kill();
    // Polling after the kill also reaps the child, so it does not stay behind as a zombie.
    for (;;) {
        status = child->try_wait();
        if (!status || status->has_value())
            return;
        m_clock.sleep_for(std::chrono::milliseconds(1));
    }
}

// -------------------------------------------------------------- controller

struct KeepAwake::Shared {
    Duration grace = keep_awake_grace;
    KeepAwakeSwitch backend;
    Clock* clock = nullptr;

    std::mutex mutex;
    // Set while the grace period runs; `wanted` stays true until it passes.
    std::optional<Instant> deadline;
    bool wanted = false;
    bool running = false;
    // True while the backend is called without the mutex, when `running` may be out of date.
    bool switching = false;
    bool shutdown = false;
    // Set before the thread is created and cleared when it finishes, so waiters also count a
    // worker that has not run yet.
    bool worker_alive = false;
    std::condition_variable wake;
    std::condition_variable changed;

    std::atomic<bool> available{true};
};

namespace {

// An empty backend or an exception counts as failure; an exception leaving the worker thread would
// end the process.
bool call_backend(KeepAwake::Shared& shared, bool on)
{
    try {
        return shared.backend ? shared.backend(on) : false;
    } catch (...) {
        return false;
    }
}

void keep_awake_worker(std::shared_ptr<KeepAwake::Shared> shared)
{
    name_this_thread(keep_awake_thread_name);
    bool on = false;
    {
        std::unique_lock lock(shared->mutex);
        while (!shared->shutdown) {
            Instant const now = shared->clock->now();
            if (shared->deadline && *shared->deadline <= now) {
                shared->wanted = false;
                shared->deadline.reset();
            }
            if (shared->wanted != on) {
                // Copied because update() may change `wanted` while the mutex is released;
                // releasing it keeps update() from blocking on a slow start.
                bool const target = shared->wanted;
                shared->switching = true;
                lock.unlock();
                bool const done = call_backend(*shared, target);
                if (target && !done)
                    shared->available.store(false);
                lock.lock();
                if (target && done) {
                    on = true;
                    shared->running = true;
                } else if (target) {
                    // Dropping the wish stops the loop from retrying the failed start at once.
                    shared->wanted = false;
                    shared->running = false;
                    shared->deadline.reset();
                } else {
                    on = false;
                    shared->running = false;
                }
                shared->switching = false;
                shared->changed.notify_all();
                // Looks at the state again before waiting, because a wake sent during the backend
                // call found nobody waiting.
                continue;
            }
            if (shared->deadline)
                shared->clock->wait_on(shared->wake, lock, *shared->deadline - now);
            else
                shared->wake.wait(lock);
        }
    }
    // Shutdown ends the loop before the cleared wish is acted on, so the helper can still be on
    // here.
    if (on)
        (void)call_backend(*shared, false);
    std::lock_guard lock(shared->mutex);
    shared->running = false;
    shared->switching = false;
    shared->worker_alive = false;
    shared->changed.notify_all();
}

// std::function needs a copyable callable, so the lambda shares ownership of the helper, which
// lives as long as the backend does.
KeepAwakeOptions system_options()
{
    auto helper = std::make_shared<KeepAwakeHelper>(posix_spawner(), system_clock(), keep_awake_helper_request());
    return KeepAwakeOptions{[helper](bool on) { return helper->switch_to(on); }, &system_clock(), keep_awake_grace};
}

} // namespace

KeepAwake::KeepAwake() : KeepAwake(system_options()) {}

KeepAwake::KeepAwake(KeepAwakeOptions options) : m_shared(std::make_shared<Shared>())
{
    m_shared->grace = options.grace;
    m_shared->backend = std::move(options.backend);
    m_shared->clock = options.clock ? options.clock : &system_clock();
}

KeepAwake::~KeepAwake()
{
    shutdown_and_wait();
}

bool KeepAwake::available() const
{
    return m_shared->available.load();
}

// Only Auto without agents uses the grace period; Off drops the wish at once. With 8 seconds of
// grace, a first report of no agents at second 100 sets the deadline to 108, and another at 103
// leaves it there. A report with agents at 105 clears the deadline, and the helper stays on
// without a restart.
void KeepAwake::update(KeepAwakeMode mode, std::uint32_t active_agents)
{
    bool const wish = mode == KeepAwakeMode::On || (mode == KeepAwakeMode::Auto && active_agents > 0);
    bool start = false;
    {
        Shared& s = *m_shared;
        std::lock_guard lock(s.mutex);
        if (s.shutdown)
            return;
        if (wish) {
            if (!s.available.load())
                return;
            bool const changed = !s.wanted || s.deadline.has_value();
            s.wanted = true;
            s.deadline.reset();
            if (s.worker_alive) {
                if (changed)
                    s.wake.notify_all();
            } else {
                start = true;
            }
        } else if (mode == KeepAwakeMode::Auto) {
            if (s.wanted || s.running) {
                Instant const now = s.clock->now();
                if (!s.deadline) {
                    // The grace period runs from the first report without agents
                    // and is not pushed back by later ones.
                    s.deadline = now + s.grace;
                    s.wake.notify_all();
                } else if (*s.deadline <= now) {
                    s.wanted = false;
                    s.deadline.reset();
                    s.wake.notify_all();
                }
            } else if (s.deadline) {
                s.deadline.reset();
                s.wake.notify_all();
            }
        } else {
            bool const had = s.wanted || s.deadline.has_value();
            s.wanted = false;
            s.deadline.reset();
            if (had)
                s.wake.notify_all();
        }
    }
    if (start)
        start_worker();
}

void KeepAwake::start_worker()
{
    std::lock_guard worker_lock(m_worker_mutex);
    Shared& s = *m_shared;
    if (m_worker) {
        std::lock_guard lock(s.mutex);
        s.wake.notify_all();
        return;
    }
    {
        std::lock_guard lock(s.mutex);
        // The wish may have been dropped, or shutdown begun, since update() let go of the lock.
        if (s.shutdown || !s.wanted)
            return;
        s.worker_alive = true;
    }
    try {
        m_worker.emplace(keep_awake_worker, m_shared);
    } catch (std::system_error const&) {
        std::lock_guard lock(s.mutex);
        s.worker_alive = false;
        s.wanted = false;
        s.deadline.reset();
        s.available.store(false);
        s.changed.notify_all();
    }
}

void KeepAwake::shutdown_and_wait()
{
    Shared& s = *m_shared;
    {
        std::lock_guard lock(s.mutex);
        s.shutdown = true;
        s.wanted = false;
        s.deadline.reset();
        s.wake.notify_all();
    }
    std::optional<std::thread> worker;
    {
        std::lock_guard worker_lock(m_worker_mutex);
        // Taking the thread out under the mutex lets just one caller join it; another caller goes
        // on to wait for worker_alive to clear.
        worker = std::exchange(m_worker, std::nullopt);
    }
    if (worker) {
        if (worker->joinable())
            worker->join();
        return;
    }
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&] { return !s.worker_alive; });
}

void KeepAwake::release_now()
{
    Shared& s = *m_shared;
    std::unique_lock lock(s.mutex);
    s.wanted = false;
    s.deadline.reset();
    s.wake.notify_all();
    // `switching` covers a switch-on still in flight, when `running` is not yet set but the helper
    // may already be up.
    s.changed.wait(lock, [&] { return !((s.running || s.switching) && s.worker_alive && !s.wanted); });
}

} // namespace tessoric
