/*
 * Closes a child process's standard input and polls for its exit on the clock passed in, killing
 * it only shortly before a deadline. The owned-service shutdown and the wait after a failed start
 * both rest on wait_child_until, where true means the grace period ran out, so both count that as
 * failure. Discovery answers with an empty result and the version check with unverified, whatever
 * they are given.
 */
#include "lifecycle/supervisor_placeholders.h"

namespace tessoric::supervisor_placeholders {

using namespace std::chrono_literals;

namespace {
constexpr auto poll_interval = 100ms;
constexpr auto kill_margin = 500ms;
} // namespace

DiscoveryResult discover_service(WorkspaceContext const&)
{
    return std::optional<ServiceEndpoint>{};
}

std::expected<WebVersionMatch, std::string> check_web_version(ServiceEndpoint const&, std::filesystem::path const&,
                                                              Duration)
{
    return WebVersionMatch::unverified;
}

bool wait_child_until(ChildProcess& child, Instant deadline, Clock& clock)
{
    child.close_stdin();
    // With the 15 s deadline passed by the callers below, the child has 14.5 s to leave by itself,
    // and the last 0.5 s is for collecting it after the kill.
    Instant const kill_at = deadline - kill_margin;
    while (clock.now() < kill_at) {
        auto status = child.try_wait();
        if (child.exit_status() || (status && *status))
            return false;
        clock.sleep_for(std::min<Duration>(poll_interval, kill_at - clock.now()));
    }
    if (!child.exit_status())
        (void)child.kill();
    while (clock.now() < deadline) {
        auto status = child.try_wait();
        if (child.exit_status() || (status && *status))
            break;
        clock.sleep_for(std::min<Duration>(poll_interval, deadline - clock.now()));
    }
    return true;
}

bool wait_child_exit(ChildProcess& child, Instant deadline, std::atomic<bool> const& stop_requested,
                     std::function<void(std::string, std::string)> const& notice, Clock& clock)
{
    child.close_stdin();
    bool notice_sent = false;
    while (!stop_requested.load()) {
        (void)child.try_wait();
        if (auto status = child.exit_status())
            return *status == 0 && !notice_sent;
        // Passing the deadline sends one notice and the wait goes on. From then on even exit
        // status 0 makes the function return false.
        if (!notice_sent && clock.now() >= deadline) {
            notice("取消启动后，服务尚未确认结束。窗口继续等待自己的服务，不强制结束进程，也不把未知结果当作正常退出。",
                   "退出状态需要核对");
            notice_sent = true;
        }
        clock.sleep_for(poll_interval);
    }
    if (wait_child_until(child, clock.now() + 15s, clock))
        return false;
    if (auto status = child.exit_status())
        return *status == 0;
    auto status = child.try_wait();
    return status && *status && **status == 0;
}

bool shutdown_owned_service(ServiceEndpoint const&, ChildProcess& child, WorkspaceContext const&, Clock& clock)
{
    bool const forced = wait_child_until(child, clock.now() + 15s, clock);
    return !forced && child.exit_status() == 0;
}

} // namespace tessoric::supervisor_placeholders
