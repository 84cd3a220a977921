#pragma once

#include "base/clock.h"
#include "base/identifiers.h"
#include "base/launch_options.h"
#include "connection/http.h"
#include "connection/ready_file.h"
#include "lifecycle/notice_titles.h"
#include "lifecycle/process.h"

#include <atomic>
#include <functional>
#include <string>
#include <string_view>

namespace tessoric {

// What the shutdown protocol and the child waits talk to; tests replace them.
struct LifecycleServices {
    Clock& clock = system_clock();
    HttpTransport& http = default_http_transport();
    EntropySource entropy = system_entropy();
};

// Receives a notice (message, title) for the page while a wait goes on.
using NoticeSink = std::function<void(std::string message, std::string title)>;

// The longest the shutdown protocol takes; requests stop 3 s before its end and
// the kill comes 500 ms before it.
inline constexpr std::chrono::seconds shutdown_budget{15};
inline constexpr std::chrono::seconds shutdown_request_margin{3};
inline constexpr std::chrono::milliseconds kill_margin{500};
inline constexpr std::chrono::milliseconds child_poll_interval{100};

// Used when the system gives no random bytes for the shutdown command.
inline constexpr std::string_view fallback_shutdown_command_id = "desktop-close";

inline constexpr std::string_view unconfirmed_start_end_notice =
    "取消启动后，服务尚未确认结束。窗口继续等待自己的服务，不强制结束进程，也不把未知结果当作正常退出。";

// Walks an owned service through its own shutdown, then closes its standard
// input and, as a last resort, kills it; at most 15 s. True when the process
// exited with status 0 and reported no work needing attention; otherwise
// `desktop-last-exit.json` has been written and the result is false.
bool shutdown_owned_service(ServiceEndpoint const& endpoint, ChildProcess& child, WorkspaceContext const& context,
                            LifecycleServices const& services = {});

// Closes the child's standard input and waits for it until `deadline`, killing
// it 500 ms before. Returns whether the kill was sent.
bool wait_child_until(ChildProcess& child, Instant deadline, Clock& clock = system_clock());

// Waits for a child whose start failed, without killing it unless a stop is
// requested. Past `deadline` it tells `notice` once and keeps waiting. True only
// for an exit with status 0 before that notice.
bool wait_child_exit(ChildProcess& child, Instant deadline, std::atomic<bool> const& stop_requested,
                     NoticeSink const& notice, Clock& clock = system_clock());

} // namespace tessoric
