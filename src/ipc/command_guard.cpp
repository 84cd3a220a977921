/*
 * Tests the label, then whether the URL can be read, then its origin; the first failing step
 * returns its own refusal text.
 */
#include "ipc/command_guard.h"

#include "ipc/page_events.h"

namespace tessoric {

std::optional<std::string> authorize_desktop_command(framework::WebView const* webview)
{
    if (!webview || webview->label() != "main")
        return std::string("桌面命令仅限主窗口调用。");
    auto url = webview->url();
    if (!url)
        return std::string("无法核对当前桌面页面。");
    if (!is_app_origin(*url))
        return std::string("此桌面命令仅允许来自本地桌面页面。");
    return std::nullopt;
}

} // namespace tessoric
