/*
 * Turns the page's metrics into a status line, tooltip and badge, and sends them to the tray only
 * when they differ from what it last accepted. The remembered visuals sit behind one lock, shared
 * by metric updates and scale changes, so that each redraw combines the current icon with the
 * current badge. Hiding the window can show a one-time hint, guarded by a marker file, and
 * revealing it is posted as a task to the app. Without a tray the visual updates do nothing, but
 * hiding still works.
 */
#include "tray/tray_state.h"

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

#include "window/window_state_event.h"

namespace tessoric {

namespace {

constexpr std::int32_t tray_hint_notification_id = 0x54455353;

} // namespace

// The first matching case wins: urgent attention, then failures, then running agents, then idle. A
// non-urgent attention_count has no effect by itself, so 3 waiting items with 2 agents running
// still show green.
TrayStatus tray_status_for(TrayMetrics const& metrics)
{
    auto const pending = [](std::uint32_t n) {
        std::string const count = std::to_string(n) + " 项待处理";
        return TrayStatus{"Tessoric · " + count, "Tessoric — " + count, BadgeLevel::Amber};
    };
    // The floor of 1 keeps an urgent state from reading as zero items; a count of 0 with 2
    // failures shows 2.
    if (metrics.attention_urgent)
        return pending(std::max({metrics.attention_count, metrics.attention_failures, std::uint32_t{1}}));
    if (metrics.attention_failures > 0)
        return pending(metrics.attention_failures);
    if (metrics.active_agents > 0) {
        std::string const count = std::to_string(metrics.active_agents) + " 个助手运行中";
        return TrayStatus{"Tessoric · " + count, "Tessoric — " + count, BadgeLevel::Green};
    }
    return TrayStatus{std::string(tray_idle_status), "Tessoric", BadgeLevel::None};
}

// The remembered state starts as no badge and the idle line, so the tray must already look like
// that: a first idle update sends neither icon nor text.
TrayState::TrayState(std::shared_ptr<framework::Tray> tray, std::filesystem::path hint_marker_path, bool hint_shown,
                     framework::Image base_icon)
    : m_tray(std::move(tray)),
      m_hint_marker_path(std::move(hint_marker_path)),
      m_hint_shown(hint_shown),
      m_visuals(Visuals{std::move(base_icon)})
{
}

std::shared_ptr<TrayState> TrayState::without_tray(std::filesystem::path hint_marker_path)
{
    return std::make_shared<TrayState>(nullptr, std::move(hint_marker_path), true);
}

void TrayState::set_pin_checked(bool checked) const
{
    if (m_tray)
        (void)m_tray->set_item_checked(tray_item::always_on_top, checked);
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
    (void)m_tray->set_item_checked(tray_item::close_ask, behavior == CloseBehavior::Ask);
    (void)m_tray->set_item_checked(tray_item::close_to_tray, behavior == CloseBehavior::Tray);
    (void)m_tray->set_item_checked(tray_item::close_quit, behavior == CloseBehavior::Quit);
}

void TrayState::update_tray_status(TrayMetrics const& metrics)
{
    if (!m_tray)
        return;
    TrayStatus const status = tray_status_for(metrics);
    // The lock is held across the tray calls, so a concurrent scale change cannot slip in between
    // drawing and remembering. Icon and text are compared separately: going from 3 to 4 agents
    // changes the text without redrawing the green badge. Each is remembered only on success, so a
    // refused change is tried again at the next update.
    m_visuals.write([&](Visuals& visuals) {
        if (status.level != visuals.badge_level) {
            if (m_tray->set_icon(render_tray_badge(visuals.base_icon, status.level)))
                visuals.badge_level = status.level;
        }
        if (visuals.last_status_text != status.status_text) {
            bool const text_set = m_tray->set_item_text(tray_item::status, status.status_text).has_value();
            (void)m_tray->set_tooltip(status.tooltip);
            if (text_set)
                visuals.last_status_text = status.status_text;
        }
    });
}

void TrayState::refresh_tray_icon_for_scale(double scale)
{
    if (!m_tray)
        return;
    std::uint32_t const size = tray_icon_size_for_scale(scale);
    m_visuals.write([&](Visuals& visuals) {
        if (visuals.base_icon.width == size && visuals.base_icon.height == size)
            return;
        // A copy, because the stored pictures are shared. It replaces the base icon only once the
        // tray has taken it; otherwise the old size stays recorded and the next call tries again.
        framework::Image base = tray_icon_image(size);
        if (m_tray->set_icon(render_tray_badge(base, visuals.badge_level)))
            visuals.base_icon = std::move(base);
    });
}

void TrayState::hide_to_tray(framework::App& app, framework::Window& window)
{
    (void)window.hide();
    if (m_hint_shown.load() || m_hint_marker_path.empty())
        return;
    // O_EXCL lets just one caller create the marker, even across processes. A failed open, whether
    // the file exists or cannot be created, counts as already shown, so the hint is not repeated
    // on each hide.
    int const fd = ::open(m_hint_marker_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        m_hint_shown.store(true);
        return;
    }
    bool const written = ::write(fd, "1\n", 2) == 2;
    ::close(fd);
    m_hint_shown.store(true);
    if (!written)
        return;
    framework::Notification hint;
    hint.id = tray_hint_notification_id;
    hint.title = "Tessoric";
    hint.body = "Tessoric 已最小化到菜单栏，点击通知或程序坞图标可恢复窗口。";
    hint.extra = framework::Json::object();
    // The key has the same text as notification_extra_key, under which the shell's notifications
    // carry their data.
    hint.extra["tessoric"] = framework::Json{{"kind", "tray_hint"}};
    (void)app.show_notification(std::move(hint));
}

void reveal_main_later(framework::App& app, std::shared_ptr<std::atomic<bool>> quitting)
{
    // The task holds a plain pointer, so the app must outlive it. The quitting and reveal flags
    // are read when the task runs, not when it is posted, so a quit that starts in between still
    // stops it. A null quitting flag means not quitting; a missing reveal state means do nothing.
    framework::App* const target = &app;
    (void)app.post([target, reveal = app.state<WindowRevealState>(), quitting = std::move(quitting)] {
        if ((quitting && quitting->load()) || !reveal || !reveal->revealed.load())
            return;
        auto window = target->get_window("main");
        if (!window)
            return;
        (void)window->unminimize();
        (void)window->show();
        (void)window->set_focus();
        // Comes last so that the published state follows the changes above.
        publish_window_state(*target, *window);
    });
}

} // namespace tessoric
