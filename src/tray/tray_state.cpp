#include "tray/tray_state.h"

#include <fcntl.h>
#include <unistd.h>

#include "main/window_state_event.h"

namespace tessoric {

namespace {

constexpr std::int32_t tray_hint_notification_id = 0x54455353;

} // namespace

TrayState::TrayState(std::shared_ptr<framework::Tray> tray, std::filesystem::path hint_marker_path, bool hint_shown)
    : m_tray(std::move(tray)), m_hint_marker_path(std::move(hint_marker_path)), m_hint_shown(hint_shown)
{
}

std::shared_ptr<TrayState> TrayState::without_tray()
{
    return std::make_shared<TrayState>(nullptr, std::filesystem::path(), true);
}

void TrayState::set_visible(bool visible) const
{
    if (m_tray)
        (void)m_tray->set_visible(visible);
}

void TrayState::sync_close_behavior_checks(CloseBehavior behavior) const
{
    if (!m_tray)
        return;
    (void)m_tray->set_item_checked("tray-close-ask", behavior == CloseBehavior::Ask);
    (void)m_tray->set_item_checked("tray-close-tray", behavior == CloseBehavior::Tray);
    (void)m_tray->set_item_checked("tray-close-quit", behavior == CloseBehavior::Quit);
}

void TrayState::update_tray_status(TrayMetrics const&) const
{
    // The status line and badge belong to the tray menu, which is built only
    // where a tray icon exists.
}

void TrayState::refresh_tray_icon_for_scale(double) const {}

void TrayState::hide_to_tray(framework::App& app, framework::Window& window)
{
    (void)window.hide();
    if (m_hint_shown.load() || m_hint_marker_path.empty())
        return;
    int const fd = ::open(m_hint_marker_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        m_hint_shown.store(true);
        return;
    }
    bool const written = ::write(fd, "1\n", 2) == 2;
    ::close(fd);
    if (!written) {
        m_hint_shown.store(true);
        return;
    }
    m_hint_shown.store(true);
    framework::Notification hint;
    hint.id = tray_hint_notification_id;
    hint.title = "Tessoric";
    hint.body = "Tessoric 已最小化到菜单栏，点击通知或程序坞图标可恢复窗口。";
    hint.extra = framework::Json::object();
    hint.extra["tessoric"] = framework::Json{{"kind", "tray_hint"}};
    (void)app.show_notification(std::move(hint));
}

void reveal_window_later(framework::App& app, std::string label, std::shared_ptr<WindowRevealState> reveal,
                         std::shared_ptr<std::atomic<bool>> quitting)
{
    framework::App* const target = &app;
    (void)app.post([target, label = std::move(label), reveal, quitting] {
        if ((quitting && quitting->load()) || !reveal || !reveal->revealed.load())
            return;
        auto window = target->get_window(label);
        if (!window)
            return;
        (void)window->unminimize();
        (void)window->show();
        (void)window->set_focus();
        publish_window_state(*target, *window);
    });
}

} // namespace tessoric
