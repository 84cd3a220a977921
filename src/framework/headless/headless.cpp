/*
 * Stands in for a desktop platform in memory: windows, web views, tray, dialogs and notifications
 * are plain records changed under mutexes, and nothing is drawn. Most operations append a line to
 * the app's call log, then ask check() whether that operation was set to fail, and only then
 * change state. Methods whose names start with play_ or answer_ act as the user or the system and
 * invoke the stored handlers. Work from other threads goes through the app's queue, which drain()
 * empties on the calling thread. Handlers are copied out and run with the mutexes released, so
 * they can call back in.
 */
#include "framework/headless/headless.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace tessoric::framework::headless {

namespace {

// "{}" placeholders filled in order, each argument streamed.
template <class... Args>
std::string text(std::string_view pattern, Args const&... args)
{
    // For text("{}x{}", 800, 600) the first argument writes "800" and moves at to 2, the second
    // writes the "x" before its placeholder and then "600", and the tail after the last
    // placeholder is empty. The pattern needs a placeholder for each argument. Only the pattern is
    // searched, so a "{}" inside an argument is printed as it is.
    std::ostringstream out;
    std::size_t at = 0;
    auto one = [&](auto const& arg) {
        auto open = pattern.find("{}", at);
        out << pattern.substr(at, open - at) << arg;
        at = open + 2;
    };
    (one(args), ...);
    out << pattern.substr(at);
    return out.str();
}

std::string resolve_url(std::string const& url)
{
    if (url.find("://") != std::string::npos || url.starts_with("about:") || url.starts_with("data:")) {
        return url;
    }
    return "tessoric://localhost/" + (url.starts_with("/") ? url.substr(1) : url);
}

std::string bool_text(bool value) { return value ? "true" : "false"; }

std::string color_text(Color c)
{
    // A hash sign, eight hex digits and the terminator take 10 bytes. Red 255, green 128, blue 0
    // and alpha 255 give "#ff8000ff".
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x%02x", c.red, c.green, c.blue, c.alpha);
    return buffer;
}

std::string theme_text(std::optional<Theme> theme)
{
    // An empty theme means that the window follows the system, so it has its own word in the log.
    if (!theme) {
        return "system";
    }
    return *theme == Theme::Dark ? "dark" : "light";
}

} // namespace

// ------------------------------------------------------------ PendingReply

bool PendingReply::answered() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->reply.has_value();
}

// The outer optional is empty until a reply arrives. After that the inner expected holds either
// the JSON result or the error text, so a failed command still counts as answered.
std::optional<std::expected<Json, std::string>> PendingReply::get() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->reply;
}

std::optional<std::expected<Json, std::string>> PendingReply::wait(HeadlessApp& app,
                                                                   std::chrono::milliseconds limit) const
{
    // Answers from other threads may need a turn of the queue (or arrive on
    // their own); the wait gives up when the app has ended or time is up.
    auto const deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Queued tasks run here, on the thread that waits, and before the state mutex is taken,
        // because a task may itself deliver the reply and the responder locks that mutex. The
        // reply is tested before the deadline, so a limit of zero still drains the queue once and
        // returns an answer that is ready.
        app.drain();
        std::unique_lock lock(m_state->mutex);
        if (m_state->reply) {
            return m_state->reply;
        }
        if (app.exited() || std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        // The sleep is short because work posted to the app does not signal this condition
        // variable; waking after at most about 5 ms lets the loop drain the queue again. A
        // spurious wake only costs one more turn.
        m_state->changed.wait_for(lock, std::chrono::milliseconds(5));
    }
}

// ---------------------------------------------------------- HeadlessWindow

HeadlessWindow::HeadlessWindow(HeadlessApp& app, WindowOptions const& options)
    : m_app(app), m_label(options.label)
{
    m_state.visible = options.visible;
    m_state.title = options.title;
    m_state.theme = options.theme;
    m_state.background = options.background_color;
    // The result can be dereferenced unchecked because window_monitors_for_creation() has no error
    // path. The list itself may be empty, and then a default Monitor supplies the scale and work
    // area.
    auto monitors = *app.window_monitors_for_creation();
    Monitor monitor = monitors.empty() ? Monitor{} : monitors.front();
    m_state.scale_factor = monitor.scale_factor;
    // Options give logical sizes while the state holds physical pixels: a width of 800 at scale
    // 1.5 is stored as 1200. The size must be set before the centering below, which reads it.
    m_state.size = {static_cast<std::uint32_t>(std::lround(options.inner_size.width * monitor.scale_factor)),
                    static_cast<std::uint32_t>(std::lround(options.inner_size.height * monitor.scale_factor))};
    if (options.centered) {
        auto const& area = monitor.work_area;
        // Centers within the work area, not the full monitor. An 800x600 window in a 1920x1050
        // area at the origin lands at (560, 225). The casts to signed matter when the window is
        // larger than the area: a width of 2000 gives x = -40, where unsigned subtraction would
        // wrap around.
        m_state.position = {area.position.x + (static_cast<std::int32_t>(area.size.width) -
                                               static_cast<std::int32_t>(m_state.size.width)) / 2,
                            area.position.y + (static_cast<std::int32_t>(area.size.height) -
                                               static_cast<std::int32_t>(m_state.size.height)) / 2};
    }
    m_webview = std::make_shared<HeadlessWebView>(app, options.label, options);
}

std::shared_ptr<WebView> HeadlessWindow::webview() const { return m_webview; }

// Common path of the window's commands. The log line comes first, so calls that then fail are
// recorded too, as in "window(main).set_title Hello". log() and check() take the app's mutex and
// must run before m_mutex is locked: play_run_event() locks the app first and then each window,
// and the reverse order here could deadlock.
Status HeadlessWindow::op(std::string_view name, std::string const& args, std::function<void(WindowState&)> change)
{
    m_app.log(text("window({}).{}{}{}", m_label, name, args.empty() ? "" : " ", args));
    if (auto failed = m_app.check(std::string("window.") + std::string(name)); !failed) {
        return failed;
    }
    std::lock_guard lock(m_mutex);
    if (m_state.destroyed) {
        return std::unexpected(Error{"window " + m_label + " was destroyed"});
    }
    // The change runs at once and under the window's mutex, which is why callers may capture their
    // arguments by reference, and why a change must not call back into the window. A null change
    // is for commands that are only logged and checked.
    if (change) {
        change(m_state);
    }
    return {};
}

template <class T>
Result<T> HeadlessWindow::read(std::string_view name, std::function<T(WindowState const&)> get) const
{
    if (auto failed = m_app.check(std::string("window.") + std::string(name)); !failed) {
        return std::unexpected(failed.error());
    }
    std::lock_guard lock(m_mutex);
    if (m_state.destroyed) {
        return std::unexpected(Error{"window " + m_label + " was destroyed"});
    }
    return get(m_state);
}

// These setters alter the stored state only. They deliver no window event, so a handler hears of a
// change only when one is played through deliver().
Status HeadlessWindow::show() { return op("show", "", [](WindowState& s) { s.visible = true; }); }
Status HeadlessWindow::hide() { return op("hide", "", [](WindowState& s) { s.visible = false; }); }
Status HeadlessWindow::maximize() { return op("maximize", "", [](WindowState& s) { s.maximized = true; }); }
Status HeadlessWindow::unmaximize() { return op("unmaximize", "", [](WindowState& s) { s.maximized = false; }); }
Status HeadlessWindow::minimize() { return op("minimize", "", [](WindowState& s) { s.minimized = true; }); }
Status HeadlessWindow::unminimize() { return op("unminimize", "", [](WindowState& s) { s.minimized = false; }); }
Status HeadlessWindow::set_fullscreen(bool on)
{
    return op("set_fullscreen", bool_text(on), [on](WindowState& s) { s.fullscreen = on; });
}
Status HeadlessWindow::set_focus() { return op("set_focus", "", [](WindowState& s) { s.focused = true; }); }
Status HeadlessWindow::set_always_on_top(bool on)
{
    return op("set_always_on_top", bool_text(on), [on](WindowState& s) { s.always_on_top = on; });
}
Status HeadlessWindow::set_title(std::string const& title)
{
    return op("set_title", title, [&](WindowState& s) { s.title = title; });
}

Status HeadlessWindow::close()
{
    // Closing is only a request: no state changes here, and the handler that receives
    // CloseRequested decides what follows. The window goes away only through destroy().
    if (auto status = op("close", "", nullptr); !status) {
        return status;
    }
    // The shared pointer keeps the window alive until the task has run, which may be later when
    // the call comes from another thread. On the main thread the handler has run before close()
    // returns.
    auto self = shared_from_this();
    m_app.dispatch_or_post([self] { self->deliver(CloseRequested{}); });
    return {};
}

Status HeadlessWindow::destroy()
{
    // The window is hidden at once, but the destroyed flag waits for the task below, so from
    // another thread there is a span in which the window is hidden and still answers.
    if (auto status = op("destroy", "", [](WindowState& s) { s.visible = false; }); !status) {
        return status;
    }
    auto self = shared_from_this();
    m_app.dispatch_or_post([self] {
        // The order counts. deliver() ignores windows already marked destroyed, so the event must
        // go out before the flag is set. The flag is set in its own scope because
        // window_destroyed() takes the app's mutex and may go on to raise an exit request, whose
        // handler can call into this window.
        self->deliver(Destroyed{});
        {
            std::lock_guard lock(self->m_mutex);
            self->m_state.destroyed = true;
        }
        self->m_app.window_destroyed(self->m_label);
    });
    return {};
}

Status HeadlessWindow::start_dragging() { return op("start_dragging", "", nullptr); }
Status HeadlessWindow::start_resize_dragging(ResizeDirection direction)
{
    return op("start_resize_dragging", std::to_string(static_cast<int>(direction)), nullptr);
}

Result<bool> HeadlessWindow::is_visible() const
{
    return read<bool>("is_visible", [](WindowState const& s) { return s.visible; });
}
Result<bool> HeadlessWindow::is_maximized() const
{
    return read<bool>("is_maximized", [](WindowState const& s) { return s.maximized; });
}
Result<bool> HeadlessWindow::is_minimized() const
{
    return read<bool>("is_minimized", [](WindowState const& s) { return s.minimized; });
}
Result<bool> HeadlessWindow::is_focused() const
{
    return read<bool>("is_focused", [](WindowState const& s) { return s.focused; });
}
Result<std::string> HeadlessWindow::title() const
{
    return read<std::string>("title", [](WindowState const& s) { return s.title; });
}
Result<double> HeadlessWindow::scale_factor() const
{
    return read<double>("scale_factor", [](WindowState const& s) { return s.scale_factor; });
}
Result<PhysicalPosition> HeadlessWindow::outer_position() const
{
    return read<PhysicalPosition>("outer_position", [](WindowState const& s) { return s.position; });
}
Result<PhysicalSize> HeadlessWindow::inner_size() const
{
    return read<PhysicalSize>("inner_size", [](WindowState const& s) { return s.size; });
}
Status HeadlessWindow::set_outer_position(PhysicalPosition p)
{
    return op("set_outer_position", text("{},{}", p.x, p.y), [p](WindowState& s) { s.position = p; });
}
Status HeadlessWindow::set_inner_size(PhysicalSize size)
{
    return op("set_inner_size", text("{}x{}", size.width, size.height),
              [size](WindowState& s) { s.size = size; });
}
Status HeadlessWindow::set_inner_size_logical(LogicalSize size)
{
    return op("set_inner_size_logical", text("{}x{}", size.width, size.height), [size](WindowState& s) {
        // Converts with the window's current scale factor, read under the lock together with the
        // write. At scale 1.25 a logical width of 801 is 1001.25 and is stored as 1001.
        s.size = {static_cast<std::uint32_t>(std::lround(size.width * s.scale_factor)),
                  static_cast<std::uint32_t>(std::lround(size.height * s.scale_factor))};
    });
}
Status HeadlessWindow::center()
{
    // The monitors are fetched before op() because the change runs under the window's mutex, and
    // asking the app there would take the two mutexes in the wrong order. With no monitors the
    // call still succeeds and leaves the position as it was.
    auto monitors = m_app.window_monitors_for_creation();
    return op("center", "", [&](WindowState& s) {
        if (monitors && !monitors->empty()) {
            auto const& area = monitors->front().work_area;
            s.position = {area.position.x + (static_cast<std::int32_t>(area.size.width) -
                                             static_cast<std::int32_t>(s.size.width)) / 2,
                          area.position.y + (static_cast<std::int32_t>(area.size.height) -
                                             static_cast<std::int32_t>(s.size.height)) / 2};
        }
    });
}
Result<std::vector<Monitor>> HeadlessWindow::available_monitors() const
{
    if (auto failed = m_app.check("window.available_monitors"); !failed) {
        return std::unexpected(failed.error());
    }
    return m_app.window_monitors_for_creation();
}
Result<std::optional<Monitor>> HeadlessWindow::primary_monitor() const
{
    if (auto failed = m_app.check("window.primary_monitor"); !failed) {
        return std::unexpected(failed.error());
    }
    // The first monitor in the list counts as the primary one. An empty list is a successful
    // answer without a monitor, not an error.
    auto monitors = m_app.window_monitors_for_creation();
    if (!monitors || monitors->empty()) {
        return std::optional<Monitor>{};
    }
    return std::optional<Monitor>{monitors->front()};
}
Status HeadlessWindow::set_theme(std::optional<Theme> theme)
{
    return op("set_theme", theme_text(theme), [theme](WindowState& s) { s.theme = theme; });
}
Status HeadlessWindow::set_background_color(Color color)
{
    return op("set_background_color", color_text(color), [color](WindowState& s) { s.background = color; });
}
Status HeadlessWindow::request_user_attention()
{
    // Requests are counted, not flagged, so repeated calls can be told apart in a snapshot.
    return op("request_user_attention", "", [](WindowState& s) { ++s.attention_requests; });
}
Status HeadlessWindow::set_badge_count(std::optional<std::int64_t> count)
{
    return op("set_badge_count", count ? std::to_string(*count) : "none", [count](WindowState& s) { s.badge = count; });
}
Status HeadlessWindow::set_progress(ProgressState state, std::optional<std::uint64_t> value)
{
    return op("set_progress",
              text("{} {}", static_cast<int>(state), value ? std::to_string(*value) : "none"),
              [state, value](WindowState& s) {
                  s.progress = state;
                  s.progress_value = value;
              });
}

void HeadlessWindow::on_window_event(std::function<void(WindowEvent const&)> handler)
{
    std::lock_guard lock(m_mutex);
    // There is one handler per window; a later call replaces the earlier one.
    m_handler = std::move(handler);
}

WindowState HeadlessWindow::snapshot() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

// Replaces the whole state, the destroyed flag included, without a log line, a failure check or an
// event.
void HeadlessWindow::set_state(WindowState const& state)
{
    std::lock_guard lock(m_mutex);
    m_state = state;
}

void HeadlessWindow::deliver(WindowEvent const& event)
{
    std::function<void(WindowEvent const&)> handler;
    {
        std::lock_guard lock(m_mutex);
        if (m_state.destroyed) {
            return;
        }
        // The platform's own bookkeeping comes before the handler sees the event.
        std::visit(
            [this](auto const& e) {
                using E = std::decay_t<decltype(e)>;
                // Events that carry a new value are written into the state first, so a handler
                // that asks the window for its size or focus gets the value in the event. A scale
                // change brings its own physical size, and both are stored together. The remaining
                // kinds, such as CloseRequested, leave the state alone.
                if constexpr (std::is_same_v<E, Resized>) {
                    m_state.size = e.size;
                } else if constexpr (std::is_same_v<E, Moved>) {
                    m_state.position = e.position;
                } else if constexpr (std::is_same_v<E, Focused>) {
                    m_state.focused = e.focused;
                } else if constexpr (std::is_same_v<E, ScaleFactorChanged>) {
                    m_state.scale_factor = e.scale_factor;
                    m_state.size = e.inner_size;
                }
            },
            event);
        // The handler is copied so that it can run after the lock is released. It may then call
        // the window's methods, which lock the same mutex, or install another handler while it is
        // running.
        handler = m_handler;
    }
    if (handler) {
        handler(event);
    }
}

// --------------------------------------------------------- HeadlessWebView

HeadlessWebView::HeadlessWebView(HeadlessApp& app, std::string label, WindowOptions const& options)
    : m_app(app), m_label(std::move(label)), m_data_directory(options.data_directory),
      m_on_navigation(options.on_navigation), m_on_new_window(options.on_new_window),
      m_on_page_load(options.on_page_load), m_background(options.background_color)
{
}

// Gives null once the window is gone. The window owns its web view, so the link back is a weak
// one; two owning pointers would keep both alive for good.
std::shared_ptr<Window> HeadlessWebView::window() const { return m_window.lock(); }

Result<std::string> HeadlessWebView::url() const
{
    if (auto failed = m_app.check("webview.url"); !failed) {
        return std::unexpected(failed.error());
    }
    std::lock_guard lock(m_mutex);
    if (m_url.empty()) {
        return std::unexpected(Error{"the web view has no URL yet"});
    }
    return m_url;
}

bool HeadlessWebView::go(std::string const& raw_url)
{
    auto url = resolve_url(raw_url);
    if (m_on_navigation && !m_on_navigation(url)) {
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        m_url = url;
    }
    // Listeners belong to the page being left, so they are dropped before Started is reported;
    // anything that registers during the page-load callbacks belongs to the new page and is kept.
    m_app.page_ipc().forget_listeners(m_label);
    if (m_on_page_load) {
        // Loading takes no time here: both events come one after the other on the calling thread,
        // and the URL is already stored when the handler runs.
        m_on_page_load(*this, url, PageLoadEvent::Started);
        m_on_page_load(*this, url, PageLoadEvent::Finished);
    }
    return true;
}

Status HeadlessWebView::navigate(std::string const& url)
{
    m_app.log(text("webview({}).navigate {}", m_label, url));
    if (auto failed = m_app.check("webview.navigate"); !failed) {
        return failed;
    }
    // The result is not passed on, so the status tells only whether the operation was set to fail,
    // not whether the navigation handler allowed the URL. play_navigation() reports the latter and
    // skips the log and the failure check.
    go(url);
    return {};
}

bool HeadlessWebView::play_navigation(std::string const& url) { return go(url); }

void HeadlessWebView::play_new_window(std::string const& url)
{
    if (m_on_new_window) {
        m_on_new_window(url);
    }
}

Result<double> HeadlessWebView::zoom() const
{
    if (auto failed = m_app.check("webview.zoom"); !failed) {
        return std::unexpected(failed.error());
    }
    std::lock_guard lock(m_mutex);
    return m_zoom;
}

Status HeadlessWebView::set_zoom(double factor)
{
    m_app.log(text("webview({}).set_zoom {}", m_label, factor));
    if (auto failed = m_app.check("webview.set_zoom"); !failed) {
        return failed;
    }
    std::lock_guard lock(m_mutex);
    m_zoom = factor;
    return {};
}

Status HeadlessWebView::set_background_color(Color color)
{
    m_app.log(text("webview({}).set_background_color {}", m_label, color_text(color)));
    if (auto failed = m_app.check("webview.set_background_color"); !failed) {
        return failed;
    }
    std::lock_guard lock(m_mutex);
    m_background = color;
    return {};
}

std::optional<Color> HeadlessWebView::background() const
{
    std::lock_guard lock(m_mutex);
    return m_background;
}

// ------------------------------------------------------------ HeadlessTray

HeadlessTray::HeadlessTray(HeadlessApp& app, TrayOptions options) : m_app(app), m_options(std::move(options)) {}

Status HeadlessTray::set_icon(Image const& icon)
{
    m_app.log(text("tray.set_icon {}x{}", icon.width, icon.height));
    if (auto failed = m_app.check("tray.set_icon"); !failed) {
        return failed;
    }
    std::lock_guard lock(m_mutex);
    m_options.icon = icon;
    return {};
}

Status HeadlessTray::set_tooltip(std::string const& text)
{
    // The parameter hides the text() helper in this scope, hence the plain concatenation.
    m_app.log("tray.set_tooltip " + text);
    if (auto failed = m_app.check("tray.set_tooltip"); !failed) {
        return failed;
    }
    std::lock_guard lock(m_mutex);
    m_options.tooltip = text;
    return {};
}

Status HeadlessTray::set_visible(bool visible)
{
    m_app.log("tray.set_visible " + bool_text(visible));
    if (auto failed = m_app.check("tray.set_visible"); !failed) {
        return failed;
    }
    std::lock_guard lock(m_mutex);
    m_visible = visible;
    return {};
}

Status HeadlessTray::item_op(std::string_view name, std::string const& id, std::string const& args,
                             std::function<void(MenuItem&)> change)
{
    m_app.log(text("tray.{} {} {}", name, id, args));
    if (auto failed = m_app.check(std::string("tray.") + std::string(name)); !failed) {
        return failed;
    }
    std::lock_guard lock(m_mutex);
    // The first item with this id that is not a separator is changed, under the tray's mutex. An
    // id that matches none gives an error, though the attempt has already been logged.
    for (auto& item : m_options.menu) {
        if (item.id == id && item.kind != MenuItem::Kind::Separator) {
            change(item);
            return {};
        }
    }
    return std::unexpected(Error{"no menu item " + id});
}

Status HeadlessTray::set_item_text(std::string const& id, std::string const& text)
{
    return item_op("set_item_text", id, text, [&](MenuItem& item) { item.text = text; });
}

Status HeadlessTray::set_item_enabled(std::string const& id, bool enabled)
{
    return item_op("set_item_enabled", id, bool_text(enabled), [&](MenuItem& item) { item.enabled = enabled; });
}

Status HeadlessTray::set_item_checked(std::string const& id, bool checked)
{
    return item_op("set_item_checked", id, bool_text(checked), [&](MenuItem& item) { item.checked = checked; });
}

Result<bool> HeadlessTray::is_item_checked(std::string const& id) const
{
    if (auto failed = m_app.check("tray.is_item_checked"); !failed) {
        return std::unexpected(failed.error());
    }
    std::lock_guard lock(m_mutex);
    for (auto const& item : m_options.menu) {
        // Only check items have an answer here. The setter accepts other kinds of item as well, so
        // setting an item checked does not by itself make it readable through this method.
        if (item.id == id && item.kind == MenuItem::Kind::Check) {
            return item.checked;
        }
    }
    return std::unexpected(Error{"no check item " + id});
}

std::string HeadlessTray::tooltip() const
{
    std::lock_guard lock(m_mutex);
    return m_options.tooltip;
}

bool HeadlessTray::visible() const
{
    std::lock_guard lock(m_mutex);
    return m_visible;
}

Image HeadlessTray::icon() const
{
    std::lock_guard lock(m_mutex);
    return m_options.icon;
}

std::vector<MenuItem> HeadlessTray::menu() const
{
    std::lock_guard lock(m_mutex);
    return m_options.menu;
}

void HeadlessTray::play_menu(std::string const& id)
{
    {
        std::lock_guard lock(m_mutex);
        for (auto& item : m_options.menu) {
            if (item.id == id && item.kind == MenuItem::Kind::Check) {
                // The platform flips a check item before telling the app, so a handler that calls
                // is_item_checked() sees the new state. The lock ends before the handler runs
                // because that query takes it again. The handler is called for other ids as well,
                // without a look at whether the item exists or is enabled.
                item.checked = !item.checked;
            }
        }
    }
    if (m_options.on_menu_event) {
        m_options.on_menu_event(id);
    }
}

void HeadlessTray::play_icon(TrayIconEvent const& event)
{
    if (m_options.on_icon_event) {
        m_options.on_icon_event(event);
    }
}

// ------------------------------------------------------------- HeadlessApp

std::shared_ptr<HeadlessApp> HeadlessApp::create() { return std::make_shared<HeadlessApp>(); }

HeadlessApp::HeadlessApp() : m_main_thread(std::this_thread::get_id())
{
    // Starts with one 1920x1080 monitor at scale 1. Its work area is 30 pixels shorter than its
    // bounds, so code that mixes up the two gets a different result when centering.
    m_monitors = {Monitor{"headless-1", Rect{{0, 0}, {1920, 1080}}, Rect{{0, 0}, {1920, 1050}}, 1.0}};
}

Status HeadlessApp::build() { return check("app.build"); }

Status HeadlessApp::start(RunEventHandler handler)
{
    {
        std::lock_guard lock(m_mutex);
        // The thread that starts the app becomes the main thread, whichever one constructed it.
        // Together with the handler this must be in place before the setup hook runs, since the
        // hook may create windows or dispatch work that depends on both.
        m_main_thread = std::this_thread::get_id();
        m_run_handler = std::move(handler);
        m_started = true;
    }
    if (auto const& setup = setup_hook()) {
        if (auto status = setup(*this); !status) {
            return status;
        }
    }
    // Ready is raised only after setup has succeeded. When setup fails the status goes to the
    // caller and the app is not marked as exited; run() does that itself.
    play_run_event(RunEvent::Kind::Ready);
    return {};
}

int HeadlessApp::run(RunEventHandler handler)
{
    if (auto status = start(std::move(handler)); !status) {
        std::fprintf(stderr, "Tessoric Desktop: setup failed: %s\n", status.error().message.c_str());
        // Ends the app with code 101, so exited() and exit_code() agree with the value returned
        // and the run handler still receives its Exit event.
        finish(101);
        return 101;
    }
    for (;;) {
        drain();
        std::unique_lock lock(m_mutex);
        if (m_exited) {
            // finish() sets the code and the flag under one lock, so the code is present whenever
            // m_exited is true.
            return *m_exit_code;
        }
        // The predicate covers work posted between the end of drain() and this lock: the queue is
        // then not empty and the wait returns at once instead of missing the notification.
        m_queue_changed.wait(lock, [this] { return m_exited || !m_queue.empty(); });
    }
}

void HeadlessApp::drain()
{
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty()) {
                return;
            }
            // Each task is moved out and run with the mutex released, so it can post more work.
            // What it posts joins the end of the queue and runs in the same drain, in order; a
            // task that keeps posting itself would keep this loop going. After finish() empties
            // the queue the loop returns.
            next = std::move(m_queue.front());
            m_queue.pop_front();
        }
        next();
    }
}

Status HeadlessApp::post(std::function<void()> fn)
{
    {
        // The lock is confined to this scope because check() takes the same mutex. Once the app
        // has ended, post() returns an error and the function is not queued.
        std::lock_guard lock(m_mutex);
        if (m_exited) {
            return std::unexpected(Error{"the event loop has ended"});
        }
    }
    if (auto failed = check("app.post"); !failed) {
        return failed;
    }
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(fn));
    m_queue_changed.notify_all();
    return {};
}

bool HeadlessApp::is_main_thread() const
{
    std::lock_guard lock(m_mutex);
    return std::this_thread::get_id() == m_main_thread;
}

// On the main thread the function has finished when this returns, and it runs even after the app
// has ended. From another thread it is queued, and a refused post drops it silently.
void HeadlessApp::dispatch_or_post(std::function<void()> fn)
{
    if (is_main_thread()) {
        fn();
    } else {
        (void)post(std::move(fn));
    }
}

void HeadlessApp::request_exit(int code)
{
    // The request is queued even on the main thread, so the caller finishes first and the exit
    // handler runs on the next drain.
    log(text("app.request_exit {}", code));
    (void)post([this, code] { raise_exit_requested(code); });
}

void HeadlessApp::raise_exit_requested(std::optional<int> code)
{
    // An empty code means that the exit follows from the last window closing, while a value comes
    // from request_exit(). The handler can prevent either. Otherwise the app ends with the code,
    // so request_exit(3) ends with 3 and the last window closing ends with 0.
    RunEvent event(RunEvent::Kind::ExitRequested, code);
    RunEventHandler handler;
    {
        std::lock_guard lock(m_mutex);
        if (m_exited) {
            return;
        }
        handler = m_run_handler;
    }
    if (handler) {
        handler(*this, event);
    }
    if (!event.exit_prevented()) {
        finish(code.value_or(0));
    }
}

void HeadlessApp::finish(int code)
{
    RunEventHandler handler;
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_mutex);
        // Only the first call takes effect, so the exit code cannot change later and Exit is
        // raised once. The flag is set before the handler runs, which means that work it tries to
        // post is refused.
        if (m_exited) {
            return;
        }
        m_exited = true;
        m_exit_code = code;
        handler = m_run_handler;
        dropped.swap(m_queue);
        m_queue_changed.notify_all();
    }
    dropped.clear(); // outside the lock: what they hold may post on release
    if (handler) {
        handler(*this, RunEvent(RunEvent::Kind::Exit, code));
    }
}

bool HeadlessApp::exited() const
{
    std::lock_guard lock(m_mutex);
    return m_exited;
}

std::optional<int> HeadlessApp::exit_code() const
{
    std::lock_guard lock(m_mutex);
    return m_exit_code;
}

Result<std::shared_ptr<Window>> HeadlessApp::create_window(WindowOptions options)
{
    log(text("app.create_window {} {}", options.label, options.url));
    if (auto failed = check("app.create_window"); !failed) {
        return std::unexpected(failed.error());
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_windows.contains(options.label)) {
            return std::unexpected(Error{"a window labelled " + options.label + " exists already"});
        }
    }
    auto window = std::make_shared<HeadlessWindow>(*this, options);
    // Linked after construction because the web view's weak pointer needs a shared pointer that
    // already owns the window.
    window->m_webview->m_window = window;
    {
        std::lock_guard lock(m_mutex);
        m_windows.emplace(options.label, window);
    }
    // The window is registered before the first load, so navigation and page-load handlers can
    // find it by label. A load that the navigation handler refuses still leaves a valid window,
    // whose web view has no URL.
    window->m_webview->go(options.url);
    return window;
}

std::shared_ptr<Window> HeadlessApp::get_window(std::string_view label) const { return window(label); }

std::shared_ptr<WebView> HeadlessApp::get_webview(std::string_view label) const { return headless_webview(label); }

std::shared_ptr<HeadlessWindow> HeadlessApp::window(std::string_view label) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : it->second;
}

std::shared_ptr<HeadlessWebView> HeadlessApp::headless_webview(std::string_view label) const
{
    auto w = window(label);
    return w ? w->m_webview : nullptr;
}

void HeadlessApp::window_destroyed(std::string const& label)
{
    bool last = false;
    {
        std::lock_guard lock(m_mutex);
        m_windows.erase(label);
        // Whether this was the last window is decided under the same lock as the removal. The exit
        // request is raised after the lock is released, since it takes the mutex again and calls
        // the handler, which can prevent the exit and keep the app running without windows.
        last = m_windows.empty();
    }
    m_ipc.forget_listeners(label);
    if (last) {
        raise_exit_requested(std::nullopt);
    }
}

Status HeadlessApp::prewarm_webview(std::filesystem::path const& data_directory)
{
    // Only remembers the directory for prewarmed_data_directory(). The failure list is not
    // consulted, so this operation cannot be made to fail.
    log("app.prewarm_webview " + data_directory.string());
    std::lock_guard lock(m_mutex);
    m_prewarmed = data_directory;
    return {};
}

namespace {

// The instances claimed by the headless applications of this process.
std::mutex instances_mutex;
// Weak entries do not keep an app alive, so a key becomes free again when its holder is gone. The
// transparent comparison lets a string_view be looked up without building a string.
std::map<std::string, std::weak_ptr<HeadlessApp>, std::less<>> instances;

} // namespace

Result<bool> HeadlessApp::claim_instance(std::string_view key)
{
    log("app.claim_instance " + std::string(key));
    if (auto failed = check("app.claim_instance"); !failed) {
        return std::unexpected(failed.error());
    }
    std::shared_ptr<HeadlessApp> holder;
    {
        std::lock_guard lock(instances_mutex);
        auto it = instances.find(key);
        if (it != instances.end()) {
            holder = it->second.lock();
        }
        // The key is granted when it is unclaimed, its holder is gone or has ended, or this app
        // already holds it. With two live apps, the first to claim "k" gets true and the second
        // gets false. Recording the claim needs shared_from_this(), so the app must be owned by a
        // shared pointer, as create() makes it.
        if (!holder || holder.get() == this || holder->exited()) {
            instances.insert_or_assign(std::string(key), std::static_pointer_cast<HeadlessApp>(shared_from_this()));
            return true;
        }
    }
    (void)holder->post([weak = std::weak_ptr<HeadlessApp>(holder)] {
        if (auto app = weak.lock()) {
            (void)app->play_run_event(RunEvent::Kind::Reopen);
        }
    });
    return false;
}

std::filesystem::path HeadlessApp::prewarmed_data_directory() const
{
    std::lock_guard lock(m_mutex);
    return m_prewarmed;
}

Status HeadlessApp::emit(std::string_view webview_label, std::string_view event, Json payload)
{
    if (!is_valid_event_name(event)) {
        return std::unexpected(Error{"invalid event name: " + std::string(event)});
    }
    if (auto failed = check("app.emit"); !failed) {
        return failed;
    }
    // The number of listeners is taken at the time of the call, and an event with none is still
    // recorded. The payload has to be logged before it is moved into the record, and log() has to
    // run before the mutex is locked because it takes the same one.
    auto listeners = m_ipc.listeners(std::string(webview_label), std::string(event));
    log(text("emit({}) {} {}", webview_label, event, payload.dump()));
    std::lock_guard lock(m_mutex);
    m_emitted.push_back({std::string(webview_label), std::string(event), std::move(payload), listeners.size()});
    return {};
}

Result<std::shared_ptr<Tray>> HeadlessApp::create_tray(TrayOptions options)
{
    log("tray.create " + options.id);
    if (auto failed = check("app.create_tray"); !failed) {
        return std::unexpected(failed.error());
    }
    auto tray = std::make_shared<HeadlessTray>(*this, std::move(options));
    std::lock_guard lock(m_mutex);
    // A new tray replaces the one that tray() returns. The earlier one lives on for as long as a
    // caller holds it.
    m_tray = tray;
    return tray;
}

std::shared_ptr<HeadlessTray> HeadlessApp::tray() const
{
    std::lock_guard lock(m_mutex);
    return m_tray;
}

Status HeadlessApp::show_notification(Notification notification)
{
    log(text("notification.show {}", Json{{"id", notification.id},
                                                  {"title", notification.title},
                                                  {"body", notification.body},
                                                  {"extra", notification.extra}}
                                                .dump()));
    if (auto failed = check("notification.show"); !failed) {
        return failed;
    }
    std::lock_guard lock(m_mutex);
    m_notifications.push_back(std::move(notification));
    return {};
}

Status HeadlessApp::set_notification_action_handler(std::function<void(std::string const&, Json const&)> handler)
{
    if (auto failed = check("notification.set_action_handler"); !failed) {
        return failed;
    }
    std::lock_guard lock(m_mutex);
    // One handler is kept, and a later one replaces it. It stays in use for every action played
    // through play_notification_action(), whether or not a matching notification was shown.
    m_notification_handler = std::move(handler);
    return {};
}

void HeadlessApp::play_notification_action(std::string const& action, Json const& extra)
{
    std::function<void(std::string const&, Json const&)> handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_notification_handler;
    }
    if (handler) {
        handler(action, extra);
    }
}

std::vector<Notification> HeadlessApp::notifications() const
{
    std::lock_guard lock(m_mutex);
    return m_notifications;
}

Status HeadlessApp::show_message_dialog(MessageDialog dialog, std::function<void(std::optional<std::string>)> done)
{
    log("dialog.message " + dialog.title);
    if (auto failed = check("dialog.message"); !failed) {
        return failed;
    }
    std::lock_guard lock(m_mutex);
    // Each entry has exactly one of its message and file parts set, with the matching callback
    // beside it; the answer methods pick entries by that. The dialog stays open until it is
    // answered or dropped, and a call that fails above does not invoke its callback.
    m_dialogs.push_back({OpenDialog{std::move(dialog), std::nullopt}, std::move(done), nullptr});
    return {};
}

Status HeadlessApp::show_file_dialog(FileDialog dialog, std::function<void(std::optional<std::filesystem::path>)> done)
{
    log(std::string("dialog.file ") + (dialog.kind == FileDialog::Kind::Folder ? "folder" : "file"));
    if (auto failed = check("dialog.file"); !failed) {
        return failed;
    }
    std::lock_guard lock(m_mutex);
    m_dialogs.push_back({OpenDialog{std::nullopt, std::move(dialog)}, nullptr, std::move(done)});
    return {};
}

std::vector<HeadlessApp::OpenDialog> HeadlessApp::open_dialogs() const
{
    std::lock_guard lock(m_mutex);
    std::vector<OpenDialog> open;
    for (auto const& pending : m_dialogs) {
        open.push_back(pending.dialog);
    }
    return open;
}

bool HeadlessApp::answer_message_dialog(std::optional<std::string> button)
{
    std::function<void(std::optional<std::string>)> done;
    {
        std::lock_guard lock(m_mutex);
        // Takes the oldest open message dialog and passes over file dialogs, so the two kinds can
        // be answered in any order relative to each other.
        auto it = std::find_if(m_dialogs.begin(), m_dialogs.end(),
                               [](PendingDialog const& d) { return d.dialog.message.has_value(); });
        if (it == m_dialogs.end()) {
            return false;
        }
        // The callback is moved out before the entry holding it is erased. The dialog is therefore
        // no longer listed when the callback runs, and the callback may open another.
        done = std::move(it->message_done);
        m_dialogs.erase(it);
    }
    // On the main thread the callback has run by the time true is returned; from another thread it
    // may still be queued. An empty button is passed on as it is. False means that no message
    // dialog was open.
    dispatch_or_post([done = std::move(done), button = std::move(button)] {
        if (done) {
            done(button);
        }
    });
    return true;
}

bool HeadlessApp::answer_file_dialog(std::optional<std::filesystem::path> path)
{
    std::function<void(std::optional<std::filesystem::path>)> done;
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_dialogs.begin(), m_dialogs.end(),
                               [](PendingDialog const& d) { return d.dialog.file.has_value(); });
        if (it == m_dialogs.end()) {
            return false;
        }
        done = std::move(it->file_done);
        m_dialogs.erase(it);
    }
    dispatch_or_post([done = std::move(done), path = std::move(path)] {
        if (done) {
            done(path);
        }
    });
    return true;
}

bool HeadlessApp::drop_file_dialog()
{
    // Declared outside the lock so that the callback is destroyed after the mutex is released:
    // what it captured may call into the app on release, and that would lock the same mutex.
    std::function<void(std::optional<std::filesystem::path>)> done;
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_dialogs.begin(), m_dialogs.end(),
                               [](PendingDialog const& d) { return d.dialog.file.has_value(); });
        if (it == m_dialogs.end()) {
            return false;
        }
        done = std::move(it->file_done);
        m_dialogs.erase(it);
    }
    return true; // `done` goes unanswered here
}

Status HeadlessApp::open_url(std::string const& url)
{
    log("open_url " + url);
    if (auto failed = check("open_url"); !failed) {
        return failed;
    }
    std::lock_guard lock(m_mutex);
    m_opened_urls.push_back(url);
    return {};
}

std::vector<std::string> HeadlessApp::opened_urls() const
{
    std::lock_guard lock(m_mutex);
    return m_opened_urls;
}

Result<std::filesystem::path> HeadlessApp::data_directory() const
{
    // Unlike the commands, this neither logs nor consults the failure list. It fails only while no
    // directory is set, which set_data_directory() with an empty optional brings about.
    std::lock_guard lock(m_mutex);
    if (!m_data_directory) {
        return std::unexpected(Error{"no data directory"});
    }
    return *m_data_directory;
}

Result<std::filesystem::path> HeadlessApp::resource_directory() const
{
    std::lock_guard lock(m_mutex);
    if (!m_resource_directory) {
        return std::unexpected(Error{"no resource directory"});
    }
    return *m_resource_directory;
}

void HeadlessApp::set_data_directory(std::optional<std::filesystem::path> directory)
{
    std::lock_guard lock(m_mutex);
    m_data_directory = std::move(directory);
}

void HeadlessApp::set_resource_directory(std::optional<std::filesystem::path> directory)
{
    std::lock_guard lock(m_mutex);
    m_resource_directory = std::move(directory);
}

void HeadlessApp::set_monitors(std::vector<Monitor> monitors)
{
    std::lock_guard lock(m_mutex);
    // Windows that exist keep their position, size and scale. The new list is used by later
    // creations, by center() and by the monitor queries.
    m_monitors = std::move(monitors);
}

Result<std::vector<Monitor>> HeadlessApp::window_monitors_for_creation() const
{
    std::lock_guard lock(m_mutex);
    return m_monitors;
}

// Takes the app's mutex, so a caller must not hold it already. The same goes for check().
void HeadlessApp::log(std::string line)
{
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(line));
}

std::vector<std::string> HeadlessApp::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void HeadlessApp::clear_calls()
{
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

std::vector<EmittedEvent> HeadlessApp::emitted() const
{
    std::lock_guard lock(m_mutex);
    return m_emitted;
}

void HeadlessApp::fail(std::string operation)
{
    std::lock_guard lock(m_mutex);
    // Names are those passed to check(), such as "window.show" or "app.post". A name keeps failing
    // until heal() removes it, and a single heal() is enough after several calls with the same
    // name.
    m_failing.insert(std::move(operation));
}

void HeadlessApp::heal(std::string const& operation)
{
    std::lock_guard lock(m_mutex);
    m_failing.erase(operation);
}

Status HeadlessApp::check(std::string_view operation) const
{
    std::lock_guard lock(m_mutex);
    if (m_failing.contains(operation)) {
        return std::unexpected(Error{std::string(operation) + " failed"});
    }
    return {};
}

void HeadlessApp::play_window_event(std::string_view label, WindowEvent const& event)
{
    // A label without a window is ignored, as when the window was destroyed in the meantime.
    if (auto w = window(label)) {
        w->deliver(event);
    }
}

RunEvent HeadlessApp::play_run_event(RunEvent::Kind kind)
{
    // Handled here and not through raise_exit_requested(), so that the event the handler saw can
    // be returned and the caller can ask whether the exit was prevented. No code is given, and an
    // exit that goes ahead ends with 0.
    if (kind == RunEvent::Kind::ExitRequested) {
        RunEvent event(kind);
        RunEventHandler handler;
        {
            std::lock_guard lock(m_mutex);
            handler = m_run_handler;
        }
        if (handler) {
            handler(*this, event);
        }
        if (!event.exit_prevented()) {
            finish(0);
        }
        return event;
    }
    if (kind == RunEvent::Kind::Exit) {
        // finish() itself raises Exit to the handler, or does nothing if the app has already
        // ended. The event returned is a separate one, built for the caller.
        finish(0);
        return RunEvent(kind, 0);
    }
    bool visible = false;
    {
        std::lock_guard lock(m_mutex);
        for (auto const& [_, w] : m_windows) {
            // The app's mutex is held while each window's is taken. This sets the lock order for
            // the whole program: code that holds a window's mutex must not call a method that
            // locks the app.
            std::lock_guard window_lock(w->m_mutex);
            visible = visible || (w->m_state.visible && !w->m_state.destroyed);
        }
    }
    // The event tells whether at least one window is visible and not destroyed, which lets a
    // Reopen handler decide whether to show one. Minimized windows count as visible, since
    // minimizing leaves that flag alone.
    RunEvent event(kind, std::nullopt, visible);
    RunEventHandler handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_run_handler;
    }
    if (handler) {
        handler(*this, event);
    }
    return event;
}

PendingReply HeadlessApp::invoke_as(Caller caller, std::string const& command, Json args)
{
    PendingReply pending;
    // The reply state is shared by the returned object and the responder, so a late reply from
    // another thread has a place to go even if the caller has dropped its PendingReply. A handler
    // that replies at once has filled it before this returns, and answered() is then true without
    // any drain.
    auto state = pending.m_state;
    Responder responder([state](std::expected<Json, std::string> reply) {
        std::lock_guard lock(state->mutex);
        state->reply = std::move(reply);
        state->changed.notify_all();
    });
    m_ipc.handle(caller, command, args, std::move(responder));
    return pending;
}

PendingReply HeadlessApp::invoke(std::string const& command, Json args)
{
    // Calls the command as the page of the window labelled "main", at the app's own index page.
    // Use invoke_as() to act as another window or URL.
    return invoke_as(Caller{"main", "tessoric://localhost/index.html", true}, command, std::move(args));
}

} // namespace tessoric::framework::headless
