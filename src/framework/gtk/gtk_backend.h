#pragma once

// Internals of the GTK backend, shared by its source files.

#include "framework/gtk/gtk_app.h"
#include "framework/page_ipc.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <future>
#include <thread>

namespace tessoric::framework::gtk {

class GtkApp;
class GtkWindowImpl;

// The web runtime of one data directory: its context (custom scheme,
// security registrations) and, after a prewarm, a view waiting for the
// first window.
struct WebRuntime {
    std::filesystem::path data_directory;
    WebKitWebContext* context = nullptr;
    WebKitWebView* spare_view = nullptr;
};

class GtkWebViewImpl final : public WebView {
public:
    GtkWebViewImpl(GtkApp& app, std::string label, WebKitWebView* view, WindowOptions const& options);
    ~GtkWebViewImpl() override;

    std::string const& label() const override { return m_label; }
    std::shared_ptr<Window> window() const override;
    Result<std::string> url() const override;
    Status navigate(std::string const& url) override;
    Result<double> zoom() const override;
    Status set_zoom(double factor) override;
    Status set_background_color(Color color) override;

    WebKitWebView* view() const { return m_view; }
    // Loads `url` once the event loop is idle, unless a navigation comes first.
    void load_soon(std::string url);
    void deliver(std::vector<PageListener> const& listeners, std::string const& event, Json const& payload);
    void connect_signals();

private:
    friend class GtkWindowImpl;
    friend class GtkApp;
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);
    void handle_message(JSCValue* message, WebKitScriptMessageReply* reply);

    GtkApp& m_app;
    std::string m_label;
    WebKitWebView* m_view;
    std::weak_ptr<GtkWindowImpl> m_window;
    std::function<bool(std::string const&)> m_on_navigation;
    std::function<void(std::string const&)> m_on_new_window;
    std::function<void(WebView&, std::string const&, PageLoadEvent)> m_on_page_load;
    // The per-document proof that a call comes from the top frame's
    // injected script; handed out once per committed load.
    std::string m_secret;
    bool m_secret_issued = false;
    // The URL of the document the view shows: the active URL changes as soon
    // as a load starts, while the old document still runs.
    std::string m_committed_url;
    std::vector<std::pair<GObject*, gulong>> m_signals;
    // The first load while it waits for its turn (main thread).
    guint m_pending_load = 0;
    std::string m_pending_url;
};

class GtkWindowImpl final : public Window, public std::enable_shared_from_this<GtkWindowImpl> {
public:
    GtkWindowImpl(GtkApp& app, std::string label, GtkWindow* window);
    ~GtkWindowImpl() override;

    std::string const& label() const override { return m_label; }
    std::shared_ptr<WebView> webview() const override { return m_webview; }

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

    GtkWindow* gtk_window() const { return m_window; }
    void attach(std::shared_ptr<GtkWebViewImpl> webview) { m_webview = std::move(webview); }
    // Places the web view in the window, or, for a window created hidden,
    // in an offscreen toplevel until the window is first shown.
    void place_view(bool visible, int width, int height);
    void connect_signals();
    void emit_event(WindowEvent const& event);

private:
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer);
    static void on_destroy(GtkWidget*, gpointer);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer);
    static void on_active(GObject*, GParamSpec*, gpointer);
    static void on_scale(GObject*, GParamSpec*, gpointer);
    static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer);
    static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer);
    static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer);
    static void on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint, gpointer);
    // Starts following `context` when it is a new drag and settles what the
    // targets alone can tell about whose it is.
    void track_drag(GdkDragContext* context);

    // Runs `fn` on the main thread (inline there) and flattens the result.
    template <class T, class F>
    Result<T> main_result(F&& fn) const;
    template <class F>
    Status main_status(F&& fn) const;
    void take_view_back();
    void resize_to(int width, int height); // logical pixels

    GtkApp& m_app;
    std::string m_label;
    GtkWindow* m_window;
    std::shared_ptr<GtkWebViewImpl> m_webview;
    GtkCssProvider* m_background = nullptr;
    // Holds the web view until the first show (main thread).
    GtkWidget* m_offscreen = nullptr;
    gulong m_offscreen_draw = 0; // keeps the view undrawn there
    std::function<void(WindowEvent const&)> m_handler;
    // Main-thread bookkeeping.
    PhysicalPosition m_position;
    PhysicalSize m_size;
    int m_scale = 1;
    bool m_maximized = false;
    bool m_minimized = false;
    bool m_destroyed = false;
    // The drag over the web view now (a reference is held) and whose it is:
    // the window's when it brings local files from outside, the page's
    // otherwise; undecided until its list of URIs has been read.
    enum class DragOwner { Undecided, Window, Page };
    GdkDragContext* m_drag_context = nullptr;
    DragOwner m_drag_owner = DragOwner::Page;
    bool m_drag_asked = false;
    bool m_drag_entered = false;
    bool m_drop_pending = false;
    PhysicalPosition m_drag_position;
    std::optional<std::int64_t> m_badge;
    ProgressState m_progress = ProgressState::None;
};

class GtkApp final : public App {
public:
    GtkApp();
    ~GtkApp() override;

    Status build() override;
    int run(RunEventHandler handler) override;
    void request_exit(int code) override;
    Status post(std::function<void()> fn) override;
    bool is_main_thread() const override;
    Result<std::shared_ptr<Window>> create_window(WindowOptions options) override;
    std::shared_ptr<Window> get_window(std::string_view label) const override;
    std::shared_ptr<WebView> get_webview(std::string_view label) const override;
    Status prewarm_webview(std::filesystem::path const& data_directory) override;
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
    std::string_view platform() const override { return "linux"; }

    // Internals.
    PageIpc& page_ipc() { return m_ipc; }
    void serve(WebKitURISchemeRequest* request);
    void window_destroyed(std::string const& label);
    void raise_exit_requested(std::optional<int> code);
    GtkWindow* parent_for(std::string const& label) const;
    std::function<void(std::string const&, Json const&)> notification_handler() const;

private:
    Status ensure_runtime(std::filesystem::path const& data_directory);
    WebKitWebView* new_view();
    static gboolean drain(gpointer self);
    static gboolean on_signal(gpointer self);
    static void on_activate(GApplication*, gpointer self);

    PageIpc m_ipc{*this};
    std::thread::id m_main_thread;
    bool m_built = false;
    RunEventHandler m_run_handler;
    GMainLoop* m_loop = nullptr;
    int m_exit_code = 0;

    mutable std::mutex m_queue_mutex;
    std::deque<std::function<void()>> m_queue;
    bool m_wakeup_pending = false;
    bool m_ended = false;

    mutable std::mutex m_windows_mutex;
    std::map<std::string, std::shared_ptr<GtkWindowImpl>, std::less<>> m_windows;

    std::optional<WebRuntime> m_runtime; // main thread
    GApplication* m_instance = nullptr;  // main thread; held for the process's life
    std::shared_future<GDBusConnection*> m_session_bus; // connected on the side at build
    mutable std::mutex m_handler_mutex;
    std::function<void(std::string const&, Json const&)> m_notification_handler;
};

// Notifications and the tray, compiled with or without their libraries.
Status show_notification_impl(GtkApp& app, Notification const& notification);
Status notifications_available();
Result<std::shared_ptr<Tray>> create_tray_impl(GtkApp& app, TrayOptions options);

// The page-side IPC object, injected at document start into the top frame.
extern char const ipc_script[];

} // namespace tessoric::framework::gtk
