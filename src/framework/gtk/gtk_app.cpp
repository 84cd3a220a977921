/*
 * Runs the program on one GTK thread: other threads hand closures to a mutex-guarded queue, and an
 * idle source runs them on the GLib main loop. Setting up the toolkit comes first, then the loop,
 * whose first turn runs the setup hook and raises Ready; the loop lasts until an exit request goes
 * through unprevented or setup fails. Windows live in a map by label under its own mutex, and
 * their web views share one web context, created on first need and tied to one data directory.
 * That context answers the program's own page scheme from the page source. Calls that need an
 * answer block until the main thread has run them, while emit and the dialogs only queue.
 */
#include "framework/gtk/gtk_backend.h"
#include "framework/link_opener.h"

#include <glib-unix.h>
#include <libsoup/soup.h>

#include <csignal>
#include <string_view>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace tessoric::framework::gtk {

std::shared_ptr<App> create_app() { return std::make_shared<GtkApp>(); }

GtkApp::GtkApp() : m_main_thread(std::this_thread::get_id()) {}

GtkApp::~GtkApp()
{
    // The future stays valid until get() is called, which happens only here, so the connection
    // obtained by the helper thread is released once. get() also waits for a connection attempt
    // still under way, and yields null if it failed.
    if (m_session_bus.valid()) {
        if (GDBusConnection* bus = m_session_bus.get()) {
            g_object_unref(bus);
        }
    }
    if (m_instance) {
        g_object_unref(m_instance);
    }
    if (m_loop) {
        g_main_loop_unref(m_loop);
    }
}

namespace {

// Without compositing (see `build`) the engine takes its own process down
// when a page starts a view transition: WebKitGTK 2.50 under
// WEBKIT_DISABLE_COMPOSITING_MODE, or with GL disabled, faults in the UI
// process at the first document.startViewTransition. With the feature off,
// no frame of the view is offered the call and pages change without it.
void disable_view_transitions(WebKitSettings* settings)
{
#if WEBKIT_CHECK_VERSION(2, 42, 0)
    // The list is owned here and released below; the features and the identifier text viewed in
    // the loop are not released separately, so neither may be kept after the unref.
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        std::string_view id = webkit_feature_get_identifier(feature);
        if (id == "ViewTransitions" || id == "CrossDocumentViewTransitions") {
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
        }
    }
    webkit_feature_list_unref(features);
#else
    (void)settings; // engines this old have no view transitions
#endif
}

} // namespace

// Prepares the toolkit on the calling thread, which becomes the main thread. The environment is
// set before the bus thread starts, because setenv must not race with a getenv elsewhere, and
// before GTK starts, because GTK reads it then. run calls this itself if nobody has done so.
Status GtkApp::build()
{
    // Measured: without compositing the first page is ready ~130 ms sooner
    // and nothing looks different. Only our own process, before any web
    // context exists; an explicit setting in the environment wins.
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    // Nothing of ours draws with GL (the engine renders without it), and
    // probing GL for the window's visual loads the GL driver on the main
    // thread before the web process is even started; the engine loads it
    // later, when that process is already on its way.
    setenv("GDK_GL", "disable", 0);
    // The single-instance claim and the tray ask the session bus; connect to
    // it on the side while the toolkit starts.
    if (!m_session_bus.valid()) {
        // The valid() guard matters when build is called again after a failed display check:
        // replacing an unfinished async future would block until its thread ended. A failed
        // connection is stored as null and is not an error of build.
        m_session_bus = std::async(std::launch::async, [] { return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr); });
    }
    g_set_prgname("tessoric");
    g_set_application_name("Tessoric");
    // Unlike gtk_init, the checking form returns false when there is no display instead of ending
    // the process, so run can print the reason and return 1. m_built stays false and a later build
    // can try again.
    if (!gtk_init_check(nullptr, nullptr)) {
        return std::unexpected(Error{"cannot open a display"});
    }
    m_main_thread = std::this_thread::get_id();
    m_built = true;
    return {};
}

bool GtkApp::is_main_thread() const { return std::this_thread::get_id() == m_main_thread; }

// Queues fn for the main thread; callable from any thread, and before run, in which case it waits
// for the loop. Success means only that fn was queued. Once run has closed the queue, the answer
// is an error and fn is not kept.
Status GtkApp::post(std::function<void()> fn)
{
    std::lock_guard lock(m_queue_mutex);
    if (m_ended) {
        return std::unexpected(Error{"the event loop has ended"});
    }
    m_queue.push_back(std::move(fn));
    // One idle source serves a whole batch: three posts before the next turn add one source, and
    // drain then runs all three in order. Default priority puts them level with ordinary events;
    // the usual idle priority would let a busy loop hold them back.
    if (!m_wakeup_pending) {
        m_wakeup_pending = true;
        g_idle_add_full(G_PRIORITY_DEFAULT, &GtkApp::drain, this, nullptr);
    }
    return {};
}

gboolean GtkApp::drain(gpointer data)
{
    auto* self = static_cast<GtkApp*>(data);
    // Only what was queued before this turn; later posts get the next turn.
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(self->m_queue_mutex);
        batch.swap(self->m_queue);
        // Cleared under the same lock that empties the queue. A function in the batch that posts
        // again then finds the flag down and adds a new source; clearing it after the batch would
        // leave that post queued with no wakeup. The batch runs after the lock is released, so its
        // functions may call post.
        self->m_wakeup_pending = false;
    }
    for (auto& fn : batch) {
        fn();
    }
    return G_SOURCE_REMOVE;
}

// GLib calls this from the main loop, not inside the signal handler itself, so the run handler may
// do ordinary work. Keeping the source lets a second signal ask again after an exit was prevented,
// and keeps the id valid for the removal in run.
gboolean GtkApp::on_signal(gpointer data)
{
    static_cast<GtkApp*>(data)->raise_exit_requested(std::nullopt);
    return G_SOURCE_CONTINUE;
}

// Blocks until the loop ends and returns the exit code. The thread that calls this is the main
// thread from here on, even if build ran on another. A failed build returns 1 without calling the
// handler.
int GtkApp::run(RunEventHandler handler)
{
    if (!m_built) {
        if (auto built = build(); !built) {
            std::fprintf(stderr, "Tessoric Desktop: %s\n", built.error().message.c_str());
            return 1;
        }
    }
    m_main_thread = std::this_thread::get_id();
    m_run_handler = std::move(handler);
    m_loop = g_main_loop_new(nullptr, FALSE);
    guint term = g_unix_signal_add(SIGTERM, &GtkApp::on_signal, this);
    guint interrupt = g_unix_signal_add(SIGINT, &GtkApp::on_signal, this);

    bool setup_failed = false;
    // This lives on the stack of run and is passed by address to the idle callback; that works
    // because g_main_loop_run keeps the frame in place while the callback runs.
    struct FirstTurn {
        GtkApp* app;
        bool* failed;
    } first{this, &setup_failed};
    // High priority puts the setup hook and Ready ahead of closures posted before the loop
    // started, which drain runs at default priority. So setup sees the running loop before any
    // queued work does.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            auto* turn = static_cast<FirstTurn*>(data);
            auto* app = turn->app;
            if (auto const& setup = app->setup_hook()) {
                if (auto status = setup(*app); !status) {
                    std::fprintf(stderr, "Tessoric Desktop: setup failed: %s\n", status.error().message.c_str());
                    *turn->failed = true;
                    // A failed setup ends the loop before Ready is raised, and the flag set above
                    // also suppresses the Exit event. The code 101 stays, since
                    // raise_exit_requested does nothing once the loop has been told to quit.
                    app->m_exit_code = 101;
                    g_main_loop_quit(app->m_loop);
                    return G_SOURCE_REMOVE;
                }
            }
            if (app->m_run_handler) {
                app->m_run_handler(*app, RunEvent(RunEvent::Kind::Ready));
            }
            return G_SOURCE_REMOVE;
        },
        &first, nullptr);

    g_main_loop_run(m_loop);

    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_queue_mutex);
        // Closing the queue and taking its rest happen under one lock, so a concurrent post either
        // lands in the dropped batch or gets the error. Nothing can stay behind in the queue.
        m_ended = true;
        dropped.swap(m_queue);
    }
    dropped.clear(); // outside the lock: what they hold may post on release
    g_source_remove(term);
    g_source_remove(interrupt);
    if (!setup_failed && m_run_handler) {
        // The loop is over and the queue closed by now, so the handler can only do direct work
        // here: whatever it posts is refused.
        m_run_handler(*this, RunEvent(RunEvent::Kind::Exit, m_exit_code));
    }
    return m_exit_code;
}

// Asks the handler whether the program may end, and quits the loop unless it prevents that.
// Without a code, as for a signal or the last window closing, the exit code is 0; request_exit(3)
// makes run return 3. Outside a running loop this does nothing, so after one accepted request a
// later one in the same turn cannot change the code.
void GtkApp::raise_exit_requested(std::optional<int> code)
{
    if (!m_loop || !g_main_loop_is_running(m_loop)) {
        return;
    }
    RunEvent event(RunEvent::Kind::ExitRequested, code);
    if (m_run_handler) {
        m_run_handler(*this, event);
    }
    if (!event.exit_prevented()) {
        m_exit_code = code.value_or(0);
        g_main_loop_quit(m_loop);
    }
}

// Answers true if this process holds the name for the key and false if another process does, in
// which case that one has been told to come forward. A failed registration is an error rather than
// false, so the caller can tell the cases apart.
Result<bool> GtkApp::claim_instance(std::string_view key)
{
    if (m_session_bus.valid()) {
        // wait() leaves the future valid, unlike get(), so the destructor can still collect and
        // release the connection. It is done before the hand-over, so a call from another thread
        // does not hold up the main thread.
        m_session_bus.wait(); // the registration below finds the connection made
    }
    auto claimed = post_and_wait([&]() -> Result<bool> {
        // A claim already held answers true at once, whatever the key, so one process registers at
        // most one name.
        if (m_instance) {
            return true;
        }
        // One bus name per key: a valid application id whatever the key holds.
        gchar* digest = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<guchar const*>(key.data()),
                                                    key.size());
        // The name must be the same in each launch with the same key, hence a digest. Its first 32
        // of 64 hex digits are enough to tell keys apart, and the leading letter is needed because
        // a part of an application id may not begin with a digit.
        std::string const id = "io.tessoric.Desktop.i" + std::string(digest, 32);
        g_free(digest);
        GApplication* application = g_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
        GError* error = nullptr;
        if (!g_application_register(application, nullptr, &error)) {
            // No session bus: nobody else can be asked; the caller goes on as
            // its own instance.
            std::string message = error ? error->message : "registration failed";
            g_clear_error(&error);
            g_object_unref(application);
            return std::unexpected(Error{"cannot register the application instance: " + message});
        }
        if (g_application_get_is_remote(application)) {
            g_application_activate(application);
            if (GDBusConnection* bus = g_application_get_dbus_connection(application)) {
                // Activation is only a message to the other process. The caller is likely to exit
                // on false, so the message is flushed first; otherwise it could be lost in the
                // outgoing buffer.
                g_dbus_connection_flush_sync(bus, nullptr, nullptr);
            }
            g_object_unref(application);
            return false;
        }
        g_signal_connect(application, "activate", G_CALLBACK(&GtkApp::on_activate), this);
        // The reference is held until the destructor, which keeps the name and the activate
        // handler in place while the program runs.
        m_instance = application;
        return true;
    });
    // There are two layers of result: the outer one says whether the closure could be run on the
    // main thread, the inner one is its own answer. The other blocking calls unwrap theirs in the
    // same way.
    return claimed ? *claimed : std::unexpected(claimed.error());
}

void GtkApp::on_activate(GApplication*, gpointer data)
{
    // Another launch asked for us. Visible windows come to the front, as the
    // system does when an application is activated; the handler decides
    // about hidden ones.
    auto* self = static_cast<GtkApp*>(data);
    // Windows are collected under the lock and presented after it, because presenting and the
    // Reopen handler can lead back into code that takes the same mutex. The event also tells the
    // handler whether any window was visible.
    std::vector<GtkWindow*> shown;
    {
        std::lock_guard lock(self->m_windows_mutex);
        for (auto const& [label, window] : self->m_windows) {
            if (gtk_widget_get_visible(GTK_WIDGET(window->gtk_window()))) {
                shown.push_back(window->gtk_window());
            }
        }
    }
    for (GtkWindow* window : shown) {
        gtk_window_present(window);
    }
    if (self->m_run_handler) {
        self->m_run_handler(*self, RunEvent(RunEvent::Kind::Reopen, std::nullopt, !shown.empty()));
    }
}

// Goes through the queue even on the main thread, so the caller returns before the handler is
// asked. After the loop has ended the request is dropped.
void GtkApp::request_exit(int code)
{
    (void)post([this, code] { raise_exit_requested(code); });
}

// ------------------------------------------------------------ web runtime

Status GtkApp::ensure_runtime(std::filesystem::path const& data_directory)
{
    // The data directory is fixed by the first call, whether from prewarm_webview or
    // create_window. Later calls with the same path succeed without work; a different path is
    // refused, as the views share this one context.
    if (m_runtime) {
        if (m_runtime->data_directory != data_directory) {
            return std::unexpected(Error{"the web view data directory cannot change while the program runs"});
        }
        return {};
    }
    std::string base = data_directory.string();
    std::string cache = (data_directory / "cache").string();
    // An empty path gives a store that lives in memory only. Otherwise site data goes under the
    // directory and the cache in its cache folder, so /srv/app leads to /srv/app/cache.
    WebKitWebsiteDataManager* manager = base.empty()
        ? webkit_website_data_manager_new_ephemeral()
        : webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                          cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);

    webkit_web_context_register_uri_scheme(
        context, "tessoric",
        [](WebKitURISchemeRequest* request, gpointer self) { static_cast<GtkApp*>(self)->serve(request); }, this,
        nullptr);
    auto* security = webkit_web_context_get_security_manager(context);
    // Marked secure, the program's pages count as a secure context and keep the web features
    // reserved for one. The CORS mark lets cross-origin requests to the scheme be made under the
    // usual CORS rules.
    webkit_security_manager_register_uri_scheme_as_secure(security, "tessoric");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tessoric");
    m_runtime = WebRuntime{data_directory, context, nullptr};
    return {};
}

WebKitWebView* GtkApp::new_view()
{
    // Builds a view with the bridge script and message handler already in place, since both must
    // exist before the first page loads. Needs m_runtime, so ensure_runtime has to succeed first.
    // The script runs before the page's own scripts, and only in the top frame of pages from the
    // program's host.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    char const* allow[] = {"tessoric://localhost/*", nullptr};
    WebKitUserScript* script = webkit_user_script_new(ipc_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "tessoric", nullptr);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_runtime->context,
                                              "user-content-manager", content, nullptr));
    g_object_unref(content);
    // A new widget has a floating reference. Sinking it here makes it a real one, so a spare view
    // can wait without a container; the caller receives that reference.
    g_object_ref_sink(view);

    WebKitSettings* settings = webkit_web_view_get_settings(view);
    // Measured: no difference in the picture, ~100 MB less in the web process.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    disable_view_transitions(settings);
    // Every request for a new window reaches the new-window handler (which
    // never opens one in the program); none is dropped silently on the way.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    // Only the presence of the variable counts: set to an empty value it still switches the
    // feature on. The same holds for the console variable.
    webkit_settings_set_enable_developer_extras(settings, g_getenv("TESSORIC_WEBVIEW_INSPECTOR") != nullptr);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings,
                                                                g_getenv("TESSORIC_WEBVIEW_CONSOLE") != nullptr);
    return view;
}

Status GtkApp::prewarm_webview(std::filesystem::path const& data_directory)
{
    auto done = post_and_wait([&]() -> Status {
        if (auto ready = ensure_runtime(data_directory); !ready) {
            return ready;
        }
        // At most one spare is kept, so calling this twice costs nothing. create_window takes it
        // for the next window and leaves the slot empty.
        if (!m_runtime->spare_view) {
            // Loading anything starts the web process now rather than when
            // the first window is built.
            m_runtime->spare_view = new_view();
            webkit_web_view_load_uri(m_runtime->spare_view, "about:blank");
        }
        return {};
    });
    return done ? *done : std::unexpected(done.error());
}

void GtkApp::serve(WebKitURISchemeRequest* request)
{
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    char const* raw_path = webkit_uri_scheme_request_get_path(request);
    std::string path = raw_path ? raw_path : "/";
    bool own_host = uri.starts_with("tessoric://localhost/") || uri == "tessoric://localhost";
    std::optional<PageAsset> asset;
    if (own_host && page_source().serve) {
        asset = page_source().serve(path);
    }
    if (!asset) {
        // The 404 is only the code inside the GError; the page sees a failed load, not an HTTP
        // response with that status.
        GError* error = g_error_new_literal(g_quark_from_static_string("tessoric-scheme"), 404, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The engine reads the stream after this function has returned, so the bytes move to the heap
    // and are deleted with the last reference to the GBytes. The unrefs at the end give up only
    // the references held here. This avoids copying the asset.
    auto* held = new std::string(std::move(asset->bytes));
    GBytes* bytes = g_bytes_new_with_free_func(held->data(), held->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, held);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
    // The content type given above does not reach the header map; under
    // nosniff a stylesheet without it would be dropped.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset->mime_type.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    if (asset->is_html && !page_source().content_security_policy.empty()) {
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    page_source().content_security_policy.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// ---------------------------------------------------------------- windows

std::shared_ptr<Window> GtkApp::get_window(std::string_view label) const
{
    // Returns a shared pointer taken under the lock, so the window object outlives the lookup even
    // if it leaves the map right after. An unknown label gives null.
    std::lock_guard lock(m_windows_mutex);
    auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : it->second;
}

std::shared_ptr<WebView> GtkApp::get_webview(std::string_view label) const
{
    auto window = get_window(label);
    return window ? window->webview() : nullptr;
}

// Gives a bare GTK pointer that does not keep the window alive; the dialogs use it at once on the
// main thread. An unknown label gives null, and the dialog then opens without a parent.
GtkWindow* GtkApp::parent_for(std::string const& label) const
{
    std::lock_guard lock(m_windows_mutex);
    auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : it->second->gtk_window();
}

// Removes the window from the map and its event listeners from the bridge. When the map becomes
// empty it asks for exit, which the handler can prevent to go on without windows. The question is
// put after the lock is released, because the handler may look windows up.
void GtkApp::window_destroyed(std::string const& label)
{
    bool last = false;
    {
        std::lock_guard lock(m_windows_mutex);
        m_windows.erase(label);
        last = m_windows.empty();
    }
    m_ipc.forget_listeners(label);
    if (last) {
        raise_exit_requested(std::nullopt);
    }
}

namespace {

std::string resolve_page_url(std::string const& url)
{
    if (url.find("://") != std::string::npos || url.starts_with("about:")) {
        return url;
    }
    return "tessoric://localhost/" + (url.starts_with("/") ? url.substr(1) : url);
}

GdkPixbuf* pixbuf_from(Image const& image)
{
    // The pixel data must be exactly four bytes per pixel: 32 by 32 needs 4096. A shorter buffer
    // would make GDK read past its end, so a mismatch gives null and the window simply goes
    // without the icon. The width is widened first so the product is computed in size_t.
    if (image.width == 0 || image.height == 0 || image.rgba.size() != std::size_t(image.width) * image.height * 4) {
        return nullptr;
    }
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(image.width),
                                                  int(image.height), int(image.width) * 4);
    g_bytes_unref(bytes);
    return pixbuf;
}

} // namespace

Result<std::shared_ptr<Window>> GtkApp::create_window(WindowOptions options)
{
    auto made = post_and_wait([&]() -> Result<std::shared_ptr<Window>> {
        // This check and the insertion below run in one closure on the main thread, so two threads
        // asking for the same label do not both get through.
        if (get_window(options.label)) {
            return std::unexpected(Error{"a window labelled " + options.label + " exists already"});
        }
        if (auto ready = ensure_runtime(options.data_directory); !ready) {
            return std::unexpected(ready.error());
        }
        // Takes the prewarmed view and empties the slot in one step, so the same view cannot end
        // up in two windows.
        WebKitWebView* view = std::exchange(m_runtime->spare_view, nullptr);
        if (!view) {
            view = new_view();
        }
        auto* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        auto* gtk_win = GTK_WINDOW(widget);
        gtk_window_set_title(gtk_win, options.title.c_str());
        gtk_window_set_default_size(gtk_win, int(options.inner_size.width), int(options.inner_size.height));
        if (options.min_inner_size) {
            GdkGeometry hints{};
            hints.min_width = int(options.min_inner_size->width);
            hints.min_height = int(options.min_inner_size->height);
            gtk_window_set_geometry_hints(gtk_win, nullptr, &hints, GDK_HINT_MIN_SIZE);
        }
        if (options.centered) {
            gtk_window_set_position(gtk_win, GTK_WIN_POS_CENTER);
        }
        if (options.icon) {
            if (GdkPixbuf* icon = pixbuf_from(*options.icon)) {
                gtk_window_set_icon(gtk_win, icon);
                g_object_unref(icon);
            }
        }
        // Showing a window does not show its children, so the view is shown separately; the window
        // itself waits until the end.
        gtk_widget_show(GTK_WIDGET(view));

        auto window = std::make_shared<GtkWindowImpl>(*this, options.label, gtk_win);
        auto webview = std::make_shared<GtkWebViewImpl>(*this, options.label, view, options);
        // Window and view are linked to each other before their signals are connected, so a
        // handler that fires early finds its counterpart. Entering the map follows, and from then
        // on other threads can find the window.
        webview->m_window = window;
        window->attach(webview);
        window->place_view(options.visible, int(options.inner_size.width), int(options.inner_size.height));
        window->connect_signals();
        webview->connect_signals();
        {
            std::lock_guard lock(m_windows_mutex);
            m_windows.emplace(options.label, window);
        }
        if (options.theme) {
            (void)window->set_theme(options.theme);
        }
        if (options.background_color) {
            (void)window->set_background_color(*options.background_color);
            (void)webview->set_background_color(*options.background_color);
        }
        // The first load starts the web process and, on the main thread, the
        // engine's slow set-up of its display; it runs once the loop is idle,
        // so whatever the caller still starts now (the service, at start-up)
        // runs alongside instead of after it.
        webview->load_soon(resolve_page_url(options.url));
        // Shown last, after theme and background are set, so the window does not first appear in
        // default colours.
        if (options.visible) {
            gtk_widget_show(widget);
        }
        return std::shared_ptr<Window>(window);
    });
    if (!made) {
        return std::unexpected(made.error());
    }
    return *made;
}

// ------------------------------------------------------------------ emit

Status GtkApp::emit(std::string_view webview_label, std::string_view event, Json payload)
{
    // Checked on the caller's thread, so a bad name is reported at once rather than lost in the
    // queue.
    if (!is_valid_event_name(event)) {
        return std::unexpected(Error{"invalid event name: " + std::string(event)});
    }
    // The views are copied into strings because the closure outlives the call. Listeners are
    // looked up only when it runs, so a page that stopped listening or closed meanwhile gets
    // nothing, and the event is dropped without an error.
    return post([this, label = std::string(webview_label), event = std::string(event),
                 payload = std::move(payload)] {
        auto listeners = m_ipc.listeners(label, event);
        if (listeners.empty()) {
            return;
        }
        if (auto view = std::dynamic_pointer_cast<GtkWebViewImpl>(get_webview(label))) {
            view->deliver(listeners, event, payload);
        }
    });
}

// ----------------------------------------------------- dialogs, links, paths

Status GtkApp::show_message_dialog(MessageDialog dialog, std::function<void(std::optional<std::string>)> done)
{
    return post([this, dialog = std::move(dialog), done = std::move(done)] {
        GtkMessageType type = dialog.level == MessageLevel::Error     ? GTK_MESSAGE_ERROR
                              : dialog.level == MessageLevel::Warning ? GTK_MESSAGE_WARNING
                                                                      : GTK_MESSAGE_INFO;
        GtkWindow* parent = dialog.parent_label.empty() ? nullptr : parent_for(dialog.parent_label);
        // Title and message go through a %s format, so a percent sign in the text is shown as it
        // is instead of being read as a format code.
        auto* widget = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                              type, GTK_BUTTONS_NONE, "%s", dialog.title.c_str());
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "%s", dialog.message.c_str());
        gtk_window_set_title(GTK_WINDOW(widget), dialog.title.c_str());
        // The index of a button is its response id. GTK's own responses are negative, so with
        // three buttons a response of 2 names the third, while closing the dialog matches no
        // button and reports no choice.
        for (std::size_t i = 0; i < dialog.buttons.size(); ++i) {
            gtk_dialog_add_button(GTK_DIALOG(widget), dialog.buttons[i].c_str(), int(i));
        }
        struct Answer {
            std::vector<std::string> buttons;
            std::function<void(std::optional<std::string>)> done;
        };
        auto* answer = new Answer{dialog.buttons, done};
        g_signal_connect_data(
            widget, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                auto* a = static_cast<Answer*>(data);
                std::optional<std::string> pressed;
                if (response >= 0 && std::size_t(response) < a->buttons.size()) {
                    pressed = a->buttons[std::size_t(response)];
                }
                // The callback is moved out first, because destroying the dialog drops the signal
                // handler that owns the Answer. It runs after the dialog is gone, so it may open
                // another one.
                auto done = std::move(a->done);
                a->done = nullptr;
                gtk_widget_destroy(GTK_WIDGET(d));
                if (done) {
                    done(pressed);
                }
            }),
            answer, [](gpointer data, GClosure*) { delete static_cast<Answer*>(data); }, GConnectFlags(0));
        gtk_widget_show(widget);
    });
}

Status GtkApp::show_file_dialog(FileDialog dialog, std::function<void(std::optional<std::filesystem::path>)> done)
{
    return post([this, dialog = std::move(dialog), done = std::move(done)] {
        GtkWindow* parent = dialog.parent_label.empty() ? nullptr : parent_for(dialog.parent_label);
        auto action = dialog.kind == FileDialog::Kind::Folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                              : GTK_FILE_CHOOSER_ACTION_OPEN;
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
            dialog.title ? dialog.title->c_str() : nullptr, parent, action, nullptr, nullptr);
        // Without a parent there is no window to block, so the chooser is made modal only when one
        // was found.
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), parent != nullptr);
        auto* answer = new std::function<void(std::optional<std::filesystem::path>)>(done);
        g_signal_connect_data(
            chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                auto& done = *static_cast<std::function<void(std::optional<std::filesystem::path>)>*>(data);
                std::optional<std::filesystem::path> chosen;
                // Cancelling or closing reports no path. Neither does an accepted choice that has
                // no local file name, since GTK then returns null.
                if (response == GTK_RESPONSE_ACCEPT) {
                    if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                        chosen = std::filesystem::path(name);
                        g_free(name);
                    }
                }
                auto callback = std::move(done);
                done = nullptr;
                if (callback) {
                    callback(chosen);
                }
                // The native chooser is a plain object, not a widget that a parent owns. The
                // reference from its creation keeps it alive until the answer comes and is given
                // up here, after the callback, which also frees the stored function.
                g_object_unref(d);
            }),
            answer,
            [](gpointer data, GClosure*) {
                delete static_cast<std::function<void(std::optional<std::filesystem::path>)>*>(data);
            },
            GConnectFlags(0));
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    });
}

Status GtkApp::open_url(std::string const& url) { return open_with_default_application(url); }

Result<std::filesystem::path> GtkApp::data_directory() const
{
    // Only an absolute path counts: /data is used as given, while data or an empty value falls
    // back to .local/share under HOME.
    if (char const* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        return std::filesystem::path(xdg);
    }
    char const* home = std::getenv("HOME");
    if (!home || !*home) {
        return std::unexpected(Error{"no home directory"});
    }
    return std::filesystem::path(home) / ".local" / "share";
}

Result<std::filesystem::path> GtkApp::resource_directory() const
{
    std::error_code error;
    // The link names the running binary itself, whatever the working directory or PATH. For
    // /opt/t/bin/app, going up twice gives /opt/t, and the result is /opt/t/share/tessoric; the
    // folder's existence is not checked.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::unexpected(Error{"cannot locate the executable: " + error.message()});
    }
    // An install (and the build tree) keeps its resources in share/tessoric
    // beside the bin folder of the executable.
    return exe.parent_path().parent_path() / "share" / "tessoric";
}

// --------------------------------------------------- tray and notifications

Result<std::shared_ptr<Tray>> GtkApp::create_tray(TrayOptions options)
{
    // Capturing by reference works because this call blocks until the closure is done. The options
    // are moved out inside it, which is fine as it runs once.
    auto made = post_and_wait([&] { return create_tray_impl(*this, std::move(options)); });
    return made ? *made : std::unexpected(made.error());
}

Status GtkApp::show_notification(Notification notification)
{
    auto shown = post_and_wait([&] { return show_notification_impl(*this, notification); });
    return shown ? *shown : std::unexpected(shown.error());
}

Status GtkApp::set_notification_action_handler(std::function<void(std::string const&, Json const&)> handler)
{
    // If notifications are unavailable, the error is returned and the earlier handler stays in
    // place.
    if (auto available = notifications_available(); !available) {
        return available;
    }
    std::lock_guard lock(m_handler_mutex);
    m_notification_handler = std::move(handler);
    return {};
}

// Returns a copy taken under the lock, so the caller can invoke it without holding the mutex and a
// handler may itself set a new one. The copy is empty if none was set, so it must be tested before
// the call.
std::function<void(std::string const&, Json const&)> GtkApp::notification_handler() const
{
    std::lock_guard lock(m_handler_mutex);
    return m_notification_handler;
}

} // namespace tessoric::framework::gtk
