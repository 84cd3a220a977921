#pragma once

// Turns each report of the service supervisor into what the rest of the
// shell and the page see: the stored connection state and its event, the
// window title, the shared origin and endpoint slots, the close controller's
// binding, legacy navigation, the reveal and the exit.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/channel.h"
#include "base/guarded.h"
#include "base/shared_state.h"
#include "desktop/desktop_state.h"
#include "framework/framework.h"
#include "lifecycle/supervisor.h"

namespace tessoric {

class WindowClose;

struct PresenterContext {
    std::shared_ptr<framework::App> app;
    Sender<SupervisorCommand> supervisor_commands;
    std::shared_ptr<WindowClose> window_close;
    std::shared_ptr<PendingPrompt> pending_prompt;
    std::shared_ptr<LinkPolicyOrigin> link_origin;
    std::shared_ptr<EndpointSlot> endpoint_slot;
    std::shared_ptr<NavigationOrigin> navigation_origin;
    std::shared_ptr<DesktopState> desktop_state;
    std::shared_ptr<WindowRevealState> reveal;
    std::shared_ptr<std::atomic<bool>> quitting;
    std::shared_ptr<Guarded<std::optional<std::string>>> last_error =
        std::make_shared<Guarded<std::optional<std::string>>>(std::nullopt);
    // Whether an attached service of unconfirmed version lets the page call
    // it directly (its build record, asked with a 2 s budget).
    std::function<bool(ServiceEndpoint const&)> probe_build_endpoint;
};

// Called by the supervisor thread once per event, in order; never fails.
void apply_connection_state(PresenterContext& context, ServiceEvent const& event);

// The part of a refused navigation's error that may be logged: before the
// first "http://", before the first "token=", trimmed; "navigation error" if empty.
std::string clean_navigation_error(std::string_view text);

inline constexpr std::string_view installation_check_paragraph =
    " 当前安装为 Tessoric 0.2.13。安装新文件不会替换仍在运行的后台。为保护任务，本窗口不会自动停止它。可以打开现有工作台，"
    "通过窗口 X 查看退出选择；较早页面不支持时仍需使用原有退出入口。有待核对事项时保留记录，不要重放输入。";

} // namespace tessoric
