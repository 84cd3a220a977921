#pragma once

// Keeping the machine awake while agents run. The page picks a mode and
// reports running agents; the controller turns them into one wish, and a
// worker thread carries the wish out by starting and stopping a helper child
// process that holds the machine awake for as long as it runs.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "base/clock.h"
#include "lifecycle/process.h"

namespace tessoric {

enum class KeepAwakeMode : std::uint8_t { Off = 0, Auto = 1, On = 2 };

std::string_view keep_awake_mode_text(KeepAwakeMode mode);
std::optional<KeepAwakeMode> parse_keep_awake_mode(std::string_view text);

inline constexpr std::string_view keep_awake_thread_name = "tessoric-keep-awake";
inline constexpr Duration keep_awake_grace = std::chrono::seconds(8);

// Turns the helper on or off; true when it is in the asked state.
using KeepAwakeSwitch = std::function<bool(bool on)>;

// How the helper is started here: systemd-inhibit holding an idle and sleep
// inhibitor around `cat`, which reads the shell's end of a pipe. When the
// shell ends, even by SIGKILL, `cat` sees end-of-file and the inhibitor goes
// with it. None when systemd-inhibit or cat cannot be found.
std::optional<SpawnRequest> keep_awake_helper_request();

// Owns the helper child. A helper that ends within `settle` of its start
// (for instance because no login manager answers) counts as a failed start.
class KeepAwakeHelper final {
public:
    static constexpr Duration default_settle = std::chrono::milliseconds(250);

    KeepAwakeHelper(ProcessSpawner& spawner, Clock& clock, std::optional<SpawnRequest> request,
                    Duration settle = default_settle);
    ~KeepAwakeHelper();
    KeepAwakeHelper(KeepAwakeHelper const&) = delete;
    KeepAwakeHelper& operator=(KeepAwakeHelper const&) = delete;

    bool switch_to(bool on);
    // The helper's process id while one is kept.
    std::optional<int> child_pid() const;

private:
    bool start_locked();
    void stop_locked();

    ProcessSpawner& m_spawner;
    Clock& m_clock;
    std::optional<SpawnRequest> const m_request;
    Duration const m_settle;
    mutable std::mutex m_mutex;
    std::unique_ptr<ChildProcess> m_child;
};

struct KeepAwakeOptions {
    KeepAwakeSwitch backend;
    Clock* clock = nullptr; // the system clock when null
    Duration grace = keep_awake_grace;
};

class KeepAwake final {
public:
    // The system helper and the system clock.
    KeepAwake();
    explicit KeepAwake(KeepAwakeOptions options);
    ~KeepAwake();
    KeepAwake(KeepAwake const&) = delete;
    KeepAwake& operator=(KeepAwake const&) = delete;

    // False once the helper or the worker could not be started; it stays so.
    bool available() const;
    void update(KeepAwakeMode mode, std::uint32_t active_agents);
    // Stops the worker (which turns the helper off) and waits for it; safe to repeat.
    void shutdown_and_wait();
    // Drops the wish and waits until the helper has stopped or no worker is left.
    void release_now();

    struct Shared;

private:
    void start_worker();

    std::shared_ptr<Shared> m_shared;
    std::mutex m_worker_mutex; // taken before the shared lock, never after
    std::optional<std::thread> m_worker;
};

} // namespace tessoric
