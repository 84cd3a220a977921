#pragma once

// The headless backend: the framework in process, without a display. It
// keeps the state of every window, web view and tray, records every call the
// shell makes in a readable log and lets a test play what the platform and
// the page would do: window events, run events, page navigations and page
// commands (as any frame, label or origin), tray clicks, notification
// actions and dialog answers.
//
// Log lines: "window(<label>).<op> <args>", "webview(<label>).<op> <args>",
// "tray.<op> <args>", "notification.show <json>", "dialog.message <title>",
// "dialog.file <folder|file>", "open_url <url>", "emit(<label>) <event> <json>".
// `fail("window.show")` makes that operation fail until `heal` is called.
//
// Posted closures wait in a queue until the main thread drains it: `run`
// does so until the exit, a test that uses `start` calls `drain`.

#include "framework/framework.h"
#include "framework/page_ipc.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <set>
#include <thread>

namespace tessoric::framework::headless {

class HeadlessApp;

struct EmittedEvent {
    std::string webview_label;
    std::string event;
    Json payload;
    std::size_t listeners = 0; // page listeners it reached
};

// The answer to a played page command, possibly still pending.
class PendingReply {
public:
    bool answered() const;
    // The answer; none while pending.
    std::optional<std::expected<Json, std::string>> get() const;
    // Drains the app's queue until the answer is there, the app ends or
    // `limit` has passed; none when no answer came.
    std::optional<std::expected<Json, std::string>> wait(
        HeadlessApp& app, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

private:
    friend class HeadlessApp;
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        std::optional<std::expected<Json, std::string>> reply;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

struct WindowState {
    bool visible = false;
    bool maximized = false;
    bool minimized = false;
    bool focused = false;
    bool fullscreen = false;
    bool always_on_top = false;
    bool destroyed = false;
    std::string title;
    PhysicalPosition position;
    PhysicalSize size;
    double scale_factor = 1.0;
    std::optional<Theme> theme;
    std::optional<Color> background;
    std::optional<std::int64_t> badge;
    ProgressState progress = ProgressState::None;
    std::optional<std::uint64_t> progress_value;
    int attention_requests = 0;
};

class HeadlessWebView;

class HeadlessWindow final : public Window, public std::enable_shared_from_this<HeadlessWindow> {
public:
    HeadlessWindow(HeadlessApp& app, WindowOptions const& options);

    std::string const& label() const override { return m_label; }
    std::shared_ptr<WebView> webview() const override;

    Status show() override;
    Status hide() override;
    Status maximize() override;
    Status unmaximize() override;
    Status minimize() override;
    Status unminimize() override;
    Status set_fullscreen(bool on) override;
    Status set_focus() override;
    Status set_always_on_top(bool on) override;
    Status set_title(std::string const& title) override;
    Status close() override;
    Status destroy() override;
    Status start_dragging() override;
    Status start_resize_dragging(ResizeDirection direction) override;
    Result<bool> is_visible() const override;
    Result<bool> is_maximized() const override;
    Result<bool> is_minimized() const override;
    Result<bool> is_focused() const override;
    Result<std::string> title() const override;
    Result<double> scale_factor() const override;
    Result<PhysicalPosition> outer_position() const override;
    Result<PhysicalSize> inner_size() const override;
    Status set_outer_position(PhysicalPosition position) override;
    Status set_inner_size(PhysicalSize size) override;
    Status set_inner_size_logical(LogicalSize size) override;
    Status center() override;
    Result<std::vector<Monitor>> available_monitors() const override;
    Result<std::optional<Monitor>> primary_monitor() const override;
    Status set_theme(std::optional<Theme> theme) override;
    Status set_background_color(Color color) override;
    Status request_user_attention() override;
    Status set_badge_count(std::optional<std::int64_t> count) override;
    Status set_progress(ProgressState state, std::optional<std::uint64_t> value) override;
    void on_window_event(std::function<void(WindowEvent const&)> handler) override;

    // Test side.
    WindowState snapshot() const;
    void set_state(WindowState const& state);
    void deliver(WindowEvent const& event);

private:
    friend class HeadlessApp;
    Status op(std::string_view name, std::string const& args, std::function<void(WindowState&)> change);
    template <class T>
    Result<T> read(std::string_view name, std::function<T(WindowState const&)> get) const;

    HeadlessApp& m_app;
    std::string m_label;
    std::shared_ptr<HeadlessWebView> m_webview;
    mutable std::mutex m_mutex;
    WindowState m_state;
    std::function<void(WindowEvent const&)> m_handler;
};

class HeadlessWebView final : public WebView {
public:
    HeadlessWebView(HeadlessApp& app, std::string label, WindowOptions const& options);

    std::string const& label() const override { return m_label; }
    std::shared_ptr<Window> window() const override;
    Result<std::string> url() const override;
    Status navigate(std::string const& url) override;
    Result<double> zoom() const override;
    Status set_zoom(double factor) override;
    Status set_background_color(Color color) override;

    // Test side: the page navigates by itself (a link, a reload). Returns
    // whether the navigation handler let it happen.
    bool play_navigation(std::string const& url);
    void play_new_window(std::string const& url);
    std::filesystem::path const& data_directory() const { return m_data_directory; }
    std::optional<Color> background() const;

private:
    friend class HeadlessWindow;
    friend class HeadlessApp;
    bool go(std::string const& url);

    HeadlessApp& m_app;
    std::string m_label;
    std::weak_ptr<HeadlessWindow> m_window;
    std::filesystem::path m_data_directory;
    std::function<bool(std::string const&)> m_on_navigation;
    std::function<void(std::string const&)> m_on_new_window;
    std::function<void(WebView&, std::string const&, PageLoadEvent)> m_on_page_load;
    mutable std::mutex m_mutex;
    std::string m_url;
    double m_zoom = 1.0;
    std::optional<Color> m_background;
};

class HeadlessTray final : public Tray {
public:
    HeadlessTray(HeadlessApp& app, TrayOptions options);

    Status set_icon(Image const& icon) override;
    Status set_tooltip(std::string const& text) override;
    Status set_visible(bool visible) override;
    Status set_item_text(std::string const& id, std::string const& text) override;
    Status set_item_enabled(std::string const& id, bool enabled) override;
    Status set_item_checked(std::string const& id, bool checked) override;
    Result<bool> is_item_checked(std::string const& id) const override;

    // Test side.
    std::string tooltip() const;
    bool visible() const;
    Image icon() const;
    std::vector<MenuItem> menu() const;
    std::filesystem::path icon_directory() const { return m_options.icon_directory; }
    // Chooses a menu item as the user would (a check item toggles first).
    void play_menu(std::string const& id);
    void play_icon(TrayIconEvent const& event);

private:
    Status item_op(std::string_view name, std::string const& id, std::string const& args,
                   std::function<void(MenuItem&)> change);

    HeadlessApp& m_app;
    TrayOptions m_options;
    mutable std::mutex m_mutex;
    bool m_visible = true;
};

class HeadlessApp final : public App {
public:
    static std::shared_ptr<HeadlessApp> create();
    HeadlessApp();

    // App
    Status build() override;
    int run(RunEventHandler handler) override;
    void request_exit(int code) override;
    Status post(std::function<void()> fn) override;
    bool is_main_thread() const override;
    Result<std::shared_ptr<Window>> create_window(WindowOptions options) override;
    std::shared_ptr<Window> get_window(std::string_view label) const override;
    std::shared_ptr<WebView> get_webview(std::string_view label) const override;
    Status prewarm_webview(std::filesystem::path const& data_directory) override;
    // Instances are claimed among the headless applications of this process.
    Result<bool> claim_instance(std::string_view key) override;
    Status emit(std::string_view webview_label, std::string_view event, Json payload) override;
    Result<std::shared_ptr<Tray>> create_tray(TrayOptions options) override;
    Status show_notification(Notification notification) override;
    Status set_notification_action_handler(
        std::function<void(std::string const& action, Json const& extra)> handler) override;
    Status show_message_dialog(MessageDialog dialog, std::function<void(std::optional<std::string>)> done) override;
    Status show_file_dialog(FileDialog dialog,
                            std::function<void(std::optional<std::filesystem::path>)> done) override;
    Status open_url(std::string const& url) override;
    Result<std::filesystem::path> data_directory() const override;
    Result<std::filesystem::path> resource_directory() const override;
    std::string_view platform() const override { return "headless"; }

    // ------------------------------------------------------------ test side
    // Makes the calling thread the main thread, runs the setup hook and the
    // Ready event. A setup error is returned (nothing else runs).
    Status start(RunEventHandler handler);
    // Runs queued closures, in order, until the queue is empty.
    void drain();
    bool exited() const;
    std::optional<int> exit_code() const;

    std::vector<std::string> calls() const;
    void clear_calls();
    std::vector<EmittedEvent> emitted() const;
    std::vector<Notification> notifications() const;
    std::vector<std::string> opened_urls() const;

    void fail(std::string operation);
    void heal(std::string const& operation);

    void set_monitors(std::vector<Monitor> monitors);
    void set_data_directory(std::optional<std::filesystem::path> directory);
    void set_resource_directory(std::optional<std::filesystem::path> directory);
    std::filesystem::path prewarmed_data_directory() const;

    std::shared_ptr<HeadlessWindow> window(std::string_view label) const;
    std::shared_ptr<HeadlessWebView> headless_webview(std::string_view label) const;
    std::shared_ptr<HeadlessTray> tray() const;

    void play_window_event(std::string_view label, WindowEvent const& event);
    // The system (ExitRequested, Reopen) or the platform (Ready) raises a
    // run event; returns it so a test can see whether the exit was prevented.
    RunEvent play_run_event(RunEvent::Kind kind);
    // A page command as the given caller; "main" top frame on the
    // application's own page when no caller is given.
    PendingReply invoke_as(Caller caller, std::string const& command, Json args = Json::object());
    PendingReply invoke(std::string const& command, Json args = Json::object());
    void play_notification_action(std::string const& action, Json const& extra);

    struct OpenDialog {
        std::optional<MessageDialog> message;
        std::optional<FileDialog> file;
    };
    std::vector<OpenDialog> open_dialogs() const;
    // Answers the oldest open dialog of that kind; false when there is none.
    bool answer_message_dialog(std::optional<std::string> button);
    bool answer_file_dialog(std::optional<std::filesystem::path> path);
    // Closes the oldest open file dialog without an answer, as a dialog torn
    // down by the platform; false when there is none.
    bool drop_file_dialog();

    // Backend internals used by the window, web view and tray.
    void log(std::string line);
    Status check(std::string_view operation) const;
    PageIpc& page_ipc() { return m_ipc; }
    void dispatch_or_post(std::function<void()> fn);
    void window_destroyed(std::string const& label);
    Result<std::vector<Monitor>> window_monitors_for_creation() const;

private:
    void raise_exit_requested(std::optional<int> code);
    void finish(int code);

    PageIpc m_ipc{*this};
    mutable std::mutex m_mutex;
    std::condition_variable m_queue_changed;
    std::deque<std::function<void()>> m_queue;
    std::thread::id m_main_thread;
    RunEventHandler m_run_handler;
    bool m_started = false;
    bool m_exited = false;
    std::optional<int> m_exit_code;

    std::vector<std::string> m_calls;
    std::vector<EmittedEvent> m_emitted;
    std::vector<Notification> m_notifications;
    std::vector<std::string> m_opened_urls;
    std::set<std::string, std::less<>> m_failing;
    std::vector<Monitor> m_monitors;
    std::optional<std::filesystem::path> m_data_directory;
    std::optional<std::filesystem::path> m_resource_directory;
    std::filesystem::path m_prewarmed;

    std::map<std::string, std::shared_ptr<HeadlessWindow>, std::less<>> m_windows;
    std::shared_ptr<HeadlessTray> m_tray;
    std::function<void(std::string const&, Json const&)> m_notification_handler;

    struct PendingDialog {
        OpenDialog dialog;
        std::function<void(std::optional<std::string>)> message_done;
        std::function<void(std::optional<std::filesystem::path>)> file_done;
    };
    std::deque<PendingDialog> m_dialogs;
};

} // namespace tessoric::framework::headless
