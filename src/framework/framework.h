#pragma once

// The framework seam: everything the shell asks of the desktop application
// framework. Two backends implement it: gtk (GTK 3 + WebKitGTK, the real
// one) and headless (in process, no display, records and plays). No GTK or
// WebKit type appears above this line.
//
// Threads: the "main thread" is the thread that runs the event loop (for the
// headless backend, the thread that created the app until `run`/`start` is
// called on another one). Window, web view, tray and dialog operations may
// be called from any thread; off the main thread they are posted to it and
// waited for, so never call them from a thread the main thread is waiting on.

#include "framework/types.h"

#include <nlohmann/json.hpp>

#include <any>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

namespace tessoric::framework {

class App;
class Window;
class WebView;

// ---------------------------------------------------------------- page IPC

// Who made a page call: the label of its web view, the URL of the page that
// made it (as the native side sees it) and whether it came from the top frame.
struct Caller {
    std::string webview_label;
    std::string origin_url;
    bool is_top_frame = false;
};

// The answer to one page call. Copies share one slot; the first answer wins,
// later ones are ignored. May be answered from any thread, at any time; a
// call whose every copy is dropped unanswered is rejected with
// "command was dropped without an answer".
class Responder {
public:
    using Sink = std::function<void(std::expected<Json, std::string>)>;
    Responder() = default;
    explicit Responder(Sink sink);

    void resolve(Json value) const;
    void reject(std::string message) const;
    bool answered() const;

private:
    struct Slot;
    std::shared_ptr<Slot> m_slot;
};

// One page call of an application command (the framework's own
// "plugin:…" commands never reach the command handler).
struct Invocation {
    std::string command;
    Json args; // always an object
    Caller caller;
    std::shared_ptr<WebView> webview; // the calling web view; null when it is gone
    Responder responder;
};

// Returns whether it handled the command; an unhandled command is rejected
// by the framework with "command <name> not found".
using CommandHandler = std::function<bool(Invocation&)>;

// ----------------------------------------------------------------- windows

class WebView {
public:
    virtual ~WebView() = default;
    virtual std::string const& label() const = 0;
    virtual std::shared_ptr<Window> window() const = 0;

    // The URL the main frame shows now, or an error when it cannot be read.
    virtual Result<std::string> url() const = 0;
    virtual Status navigate(std::string const& url) = 0;
    virtual Result<double> zoom() const = 0;
    virtual Status set_zoom(double factor) = 0;
    virtual Status set_background_color(Color color) = 0;
};

class Window {
public:
    virtual ~Window() = default;
    virtual std::string const& label() const = 0;
    virtual std::shared_ptr<WebView> webview() const = 0;

    virtual Status show() = 0;
    virtual Status hide() = 0;
    virtual Status maximize() = 0;
    virtual Status unmaximize() = 0;
    virtual Status minimize() = 0;
    virtual Status unminimize() = 0;
    virtual Status set_fullscreen(bool on) = 0;
    virtual Status set_focus() = 0;
    virtual Status set_always_on_top(bool on) = 0;
    virtual Status set_title(std::string const& title) = 0;
    // Raises CloseRequested; the window itself stays (see WindowEvent).
    virtual Status close() = 0;
    // Removes the window for good; Destroyed follows.
    virtual Status destroy() = 0;
    virtual Status start_dragging() = 0;
    virtual Status start_resize_dragging(ResizeDirection direction) = 0;

    virtual Result<bool> is_visible() const = 0;
    virtual Result<bool> is_maximized() const = 0;
    virtual Result<bool> is_minimized() const = 0;
    virtual Result<bool> is_focused() const = 0;
    virtual Result<std::string> title() const = 0;

    virtual Result<double> scale_factor() const = 0;
    virtual Result<PhysicalPosition> outer_position() const = 0;
    virtual Result<PhysicalSize> inner_size() const = 0;
    virtual Status set_outer_position(PhysicalPosition position) = 0;
    virtual Status set_inner_size(PhysicalSize size) = 0;
    virtual Status set_inner_size_logical(LogicalSize size) = 0;
    virtual Status center() = 0;
    virtual Result<std::vector<Monitor>> available_monitors() const = 0;
    virtual Result<std::optional<Monitor>> primary_monitor() const = 0;

    // Appearance: `none` follows the system theme.
    virtual Status set_theme(std::optional<Theme> theme) = 0;
    virtual Status set_background_color(Color color) = 0;

    // Attention: on Linux the badge and progress are accepted and recorded
    // only; attention sets the window's urgency hint.
    virtual Status request_user_attention() = 0;
    virtual Status set_badge_count(std::optional<std::int64_t> count) = 0;
    virtual Status set_progress(ProgressState state, std::optional<std::uint64_t> value) = 0;

    // Replaces the window-event handler; runs on the main thread.
    virtual void on_window_event(std::function<void(WindowEvent const&)> handler) = 0;
};

// What a window is built with. `url` is a path of the application's own
// origin ("index.html") or a full URL.
struct WindowOptions {
    std::string label;
    std::string url = "index.html";
    std::string title;
    LogicalSize inner_size{1280, 800};
    std::optional<LogicalSize> min_inner_size;
    bool centered = true;
    bool visible = false;
    std::optional<Theme> theme;
    std::optional<Color> background_color;
    std::optional<Image> icon;
    // The web view's own storage (cookies, local storage, caches).
    std::filesystem::path data_directory;

    // Main-frame navigations only: true lets one happen. Sub-frames are left
    // to the content security policy. Absent: everything is allowed. The
    // web view cannot tell a frame's navigation from the main frame's before
    // it is answered, so the decision falls when the main frame's document
    // arrives: a refused document is never shown and the page stays, but its
    // request has been made. Same-document changes (fragment, history API)
    // are not navigations.
    std::function<bool(std::string const& url)> on_navigation;
    // Every request of the page for a new window (window.open, target
    // links). No new web view is ever created.
    std::function<void(std::string const& url)> on_new_window;
    std::function<void(WebView&, std::string const& url, PageLoadEvent)> on_page_load;
};

// ------------------------------------------------------------------- tray

class Tray {
public:
    virtual ~Tray() = default;
    virtual Status set_icon(Image const& icon) = 0;
    virtual Status set_tooltip(std::string const& text) = 0;
    virtual Status set_visible(bool visible) = 0;
    virtual Status set_item_text(std::string const& id, std::string const& text) = 0;
    virtual Status set_item_enabled(std::string const& id, bool enabled) = 0;
    virtual Status set_item_checked(std::string const& id, bool checked) = 0;
    virtual Result<bool> is_item_checked(std::string const& id) const = 0;
};

struct TrayOptions {
    std::string id;
    Image icon;
    std::string tooltip;
    std::vector<MenuItem> menu;
    // A menu item was chosen; a check item has already been toggled.
    std::function<void(std::string const& item_id)> on_menu_event;
    // Clicks on the icon itself (where the platform reports them).
    std::function<void(TrayIconEvent const&)> on_icon_event;
    // Where a backend that hands icons over as files writes them: a folder
    // of the caller's own, made afresh (mode 0700) when the tray is built;
    // empty for a temporary one.
    std::filesystem::path icon_directory;
};

// --------------------------------------------------------------------- app

// The application's own origin and its page: how the framework serves it
// and which framework commands the page there may call.
struct PageSource {
    // Serves a request path of the application's own origin (as it stands in
    // the URL, percent-encoded); nothing means 404.
    std::function<std::optional<PageAsset>(std::string_view url_path)> serve;
    std::string content_security_policy; // sent with every HTML answer
    // Framework commands ("plugin:window|minimize", …) the page of the
    // application's own origin in window "main" may call.
    std::function<bool(std::string_view command)> framework_command_granted;
};

class App : public std::enable_shared_from_this<App> {
public:
    virtual ~App() = default;
    App() = default;
    App(App const&) = delete;
    App& operator=(App const&) = delete;

    // Managed state, looked up by type. Managing a type twice is a
    // programming error (std::logic_error).
    template <class T>
    void manage(std::shared_ptr<T> value)
    {
        std::lock_guard lock(m_state_mutex);
        auto [_, inserted] = m_state.emplace(std::type_index(typeid(T)), std::move(value));
        if (!inserted) {
            throw std::logic_error(std::string("state managed twice: ") + typeid(T).name());
        }
    }
    // The managed value, or null when nothing of that type is managed.
    template <class T>
    std::shared_ptr<T> state() const
    {
        std::lock_guard lock(m_state_mutex);
        auto it = m_state.find(std::type_index(typeid(T)));
        return it == m_state.end() ? nullptr : std::any_cast<std::shared_ptr<T>>(it->second);
    }

    // Before `run`. The setup hook runs once on the main thread at the first
    // turn of the loop; an error it returns ends `run` (see there).
    void set_setup(std::function<Status(App&)> setup) { m_setup = std::move(setup); }
    void set_command_handler(CommandHandler handler) { m_command_handler = std::move(handler); }
    void set_page_source(PageSource source) { m_page = std::move(source); }
    PageSource const& page_source() const { return m_page; }

    // Builds the platform side (display, web runtime). Failure: the
    // application cannot run; nothing was shown.
    virtual Status build() = 0;
    // Runs the loop on the calling thread until the exit; returns the exit
    // code. A setup error prints "Tessoric Desktop: setup failed: <text>"
    // and returns 101 without showing anything.
    virtual int run(RunEventHandler handler) = 0;
    // Raises ExitRequested{code}; unless prevented the loop ends with `code`.
    virtual void request_exit(int code) = 0;

    // Queues `fn` for the main thread; closures run in arrival order, after
    // the current main-thread work (also when posted from the main thread).
    // Fails once the loop has ended.
    virtual Status post(std::function<void()> fn) = 0;
    virtual bool is_main_thread() const = 0;

    // Runs `fn` on the main thread and waits for its result: inline when
    // called there, else posted and waited for.
    template <class F>
    auto post_and_wait(F&& fn) -> Result<std::invoke_result_t<F>>
    {
        using R = std::invoke_result_t<F>;
        if (is_main_thread()) {
            if constexpr (std::is_void_v<R>) {
                fn();
                return {};
            } else {
                return fn();
            }
        }
        auto promise = std::make_shared<std::promise<R>>();
        auto future = promise->get_future();
        auto posted = post([promise, fn = std::forward<F>(fn)]() mutable {
            if constexpr (std::is_void_v<R>) {
                fn();
                promise->set_value();
            } else {
                promise->set_value(fn());
            }
        });
        if (!posted) {
            return std::unexpected(posted.error());
        }
        try {
            if constexpr (std::is_void_v<R>) {
                future.get();
                return {};
            } else {
                return future.get();
            }
        } catch (std::future_error const&) {
            return std::unexpected(Error{"the event loop ended before the task ran"});
        }
    }

    virtual Result<std::shared_ptr<Window>> create_window(WindowOptions options) = 0;
    virtual std::shared_ptr<Window> get_window(std::string_view label) const = 0;
    virtual std::shared_ptr<WebView> get_webview(std::string_view label) const = 0;
    // Starts the web runtime (and its web process) for `data_directory`
    // ahead of the first window; optional, any thread before that window.
    virtual Status prewarm_webview(std::filesystem::path const& data_directory) = 0;

    // Makes this process the one instance for `key` in the user's session,
    // main thread. When another process already is, that one is activated (it
    // gets a reopen event, as when the user launches the application again)
    // and the answer is false: this process should end quietly. Without a
    // session to ask, every process is its own instance.
    virtual Result<bool> claim_instance(std::string_view key) = 0;

    // Delivers `event` to the page listeners of the web view `label`. Any
    // thread. An invalid event name is an error; no listener is not.
    virtual Status emit(std::string_view webview_label, std::string_view event, Json payload) = 0;

    virtual Result<std::shared_ptr<Tray>> create_tray(TrayOptions options) = 0;

    virtual Status show_notification(Notification notification) = 0;
    // Called for every action on a notification of this application (a
    // click on the body is the action "tap") with the notification's extra.
    virtual Status set_notification_action_handler(
        std::function<void(std::string const& action, Json const& extra)> handler) = 0;

    // Dialogs, any thread; the answer comes through `done` on the main
    // thread. Message: the text of the pressed button, none when dismissed.
    virtual Status show_message_dialog(MessageDialog dialog,
                                       std::function<void(std::optional<std::string>)> done) = 0;
    // File or folder: the chosen path, none when cancelled.
    virtual Status show_file_dialog(FileDialog dialog,
                                    std::function<void(std::optional<std::filesystem::path>)> done) = 0;

    // Opens `url` with the desktop's default application (never a shell).
    virtual Status open_url(std::string const& url) = 0;

    // The per-user data folder (XDG data home) and the program's resource
    // folder (share/tessoric beside the executable's bin folder).
    virtual Result<std::filesystem::path> data_directory() const = 0;
    virtual Result<std::filesystem::path> resource_directory() const = 0;
    // "linux" or "headless".
    virtual std::string_view platform() const = 0;

    std::function<Status(App&)> const& setup_hook() const { return m_setup; }
    CommandHandler const& command_handler() const { return m_command_handler; }

private:
    mutable std::mutex m_state_mutex;
    std::map<std::type_index, std::any> m_state;
    std::function<Status(App&)> m_setup;
    CommandHandler m_command_handler;
    PageSource m_page;
};

// True for a URL of the application's own origin "tessoric://localhost"
// (no user, password or port) or its http/https form "tessoric.localhost".
bool is_app_origin_url(std::string_view url);

// Event names: non-empty, letters, digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);

} // namespace tessoric::framework
