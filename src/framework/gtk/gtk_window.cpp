/*
 * Carries out window and web view calls on GTK and WebKit, and turns their signals into events for
 * the application. Calls of the framework interface that touch the toolkit run on the main thread
 * through post_and_wait, and those returning a window's state or status first check there that it
 * still exists. Page messages enter through handle_message, which tests the document's secret and
 * passes commands to the page IPC; deliver sends events the other way. A hidden window's view
 * waits in an offscreen toplevel until the first show. A window needs its view attached before
 * place_view and connect_signals.
 */
#include "framework/gtk/gtk_backend.h"

#include "framework/drag_claim.h"

#include <cmath>
#include <cstdio>
#include <sys/random.h>
#include <variant>

namespace tessoric::framework::gtk {

namespace {

Error destroyed_error(std::string const& label) { return Error{"window " + label + " was destroyed"}; }

// Makes the proof given to one document: 24 random bytes from the kernel, written as 48 hex
// digits.
std::string random_secret()
{
    unsigned char bytes[24];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        // The call may return fewer bytes than asked for, so the loop goes on behind those already
        // filled.
        auto n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) {
            got += std::size_t(n);
        }
    }
    static char const digits[] = "0123456789abcdef";
    std::string text;
    for (auto b : bytes) {
        // High half first, then low half: the byte 0xA7 becomes "a7".
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Needed by the drag calls: their work can fail inside the lambda, which main_status cannot
// report, so they go through main_result with an empty value that is dropped here.
Status status_of(Result<std::monostate> const& result)
{
    return result ? Status{} : std::unexpected(result.error());
}

// GDK wants channels from 0 to 1: 255 becomes 1.0 and 51 becomes 0.2.
GdkRGBA rgba(Color c) { return GdkRGBA{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0}; }

// Hands a drag to the window manager, starting where the pointer is now:
// `begin` gets the pointer's root position.
template <typename Begin>
Result<std::monostate> drag_from_pointer(GtkWindow* window, Begin begin)
{
    // A display may have no seat, and a seat no pointer; then `begin` is not called and the caller
    // gets an error.
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window)));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) {
        return std::unexpected(Error{"no pointer"});
    }
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    begin(x, y);
    return std::monostate{};
}

// GDK gives geometry in logical pixels, the framework wants physical ones. A 1920 x 1080 frame at
// scale 2 is reported as 3840 x 2160. Positions stay signed, as a monitor may lie left of or above
// the origin.
Monitor monitor_of(GdkMonitor* monitor)
{
    int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle frame;
    GdkRectangle work;
    gdk_monitor_get_geometry(monitor, &frame);
    gdk_monitor_get_workarea(monitor, &work);
    auto physical = [scale](GdkRectangle r) {
        return Rect{{r.x * scale, r.y * scale}, {std::uint32_t(r.width * scale), std::uint32_t(r.height * scale)}};
    };
    // The model can be null, which must not reach the string; the name is then empty.
    char const* model = gdk_monitor_get_model(monitor);
    return Monitor{model ? model : "", physical(frame), physical(work), double(scale)};
}

} // namespace

// ------------------------------------------------------------ GtkWebViewImpl

GtkWebViewImpl::GtkWebViewImpl(GtkApp& app, std::string label, WebKitWebView* view, WindowOptions const& options)
    : m_app(app), m_label(std::move(label)), m_view(view), m_on_navigation(options.on_navigation),
      m_on_new_window(options.on_new_window), m_on_page_load(options.on_page_load)
{
}

// The idle source and the signal handlers hold a plain pointer to this object, so they are removed
// before it goes. The view may live on through other references and would otherwise call into
// freed memory.
GtkWebViewImpl::~GtkWebViewImpl()
{
    if (m_pending_load) {
        g_source_remove(m_pending_load);
    }
    for (auto [object, id] : m_signals) {
        // A destroyed widget has already dropped its handlers, and disconnecting one twice makes
        // GLib complain.
        if (g_signal_handler_is_connected(object, id)) {
            g_signal_handler_disconnect(object, id);
        }
    }
    // Last, because the objects in `m_signals` are the view and its content manager. The
    // constructor takes no reference of its own, so the one released here is the one its caller
    // handed over.
    g_object_unref(m_view);
}

// To be called once per view: a second call would connect every handler again. Each connection is
// noted for the destructor.
void GtkWebViewImpl::connect_signals()
{
    auto connect = [this](gpointer object, char const* name, GCallback callback) {
        m_signals.emplace_back(G_OBJECT(object), g_signal_connect(object, name, callback, this));
    };
    connect(m_view, "load-changed", G_CALLBACK(&GtkWebViewImpl::on_load_changed));
    connect(m_view, "decide-policy", G_CALLBACK(&GtkWebViewImpl::on_decide_policy));
    connect(m_view, "create", G_CALLBACK(&GtkWebViewImpl::on_create));
    // A main-frame load that fails (refused, unreachable) leaves the shown
    // page in place instead of the engine's error page.
    connect(m_view, "load-failed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer) {
                return gboolean(TRUE);
            }));
    // Same-document changes (history API, fragments) keep the document but
    // change its URL; a load in progress is not the shown document yet.
    connect(m_view, "notify::uri", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer data) {
                auto* self = static_cast<GtkWebViewImpl*>(data);
                char const* uri = webkit_web_view_get_uri(view);
                // Three conditions keep `m_committed_url` on the shown document: no load is
                // running, there is a URL, and some document was committed before. A page that
                // moves itself from /a to /b with the history API thus makes `url` return /b.
                if (!webkit_web_view_is_loading(view) && uri && !self->m_committed_url.empty()) {
                    self->m_committed_url = uri;
                }
            }));
    // The part after the double colon picks the messages posted to the handler of that name. The
    // page's script expects an answer to each.
    connect(webkit_web_view_get_user_content_manager(m_view), "script-message-with-reply-received::tessoric",
            G_CALLBACK(&GtkWebViewImpl::on_script_message));
}

// Null once the window object is gone. The link is weak because the window owns the view; two
// strong links would keep both alive for good.
std::shared_ptr<Window> GtkWebViewImpl::window() const { return m_window.lock(); }

// Gives the committed URL, not the one being loaded: while a load is under way the old document's
// URL is returned, and before the first commit an error.
Result<std::string> GtkWebViewImpl::url() const
{
    auto got = m_app.post_and_wait([this]() -> Result<std::string> {
        if (m_committed_url.empty()) {
            return std::unexpected(Error{"the web view shows no page yet"});
        }
        return m_committed_url;
    });
    return got ? *got : std::unexpected(got.error());
}

// Must run on the main thread, as it touches the pending load without a lock. A later `navigate`
// or the destructor cancels the load if it has not begun.
void GtkWebViewImpl::load_soon(std::string url)
{
    // Kept in a member because the callback runs after this call has returned. In GLib a lower
    // number runs first: the priority used below is 105, while GTK's resize pass has 110.
    m_pending_url = std::move(url);
    // In the next turn, after whatever the caller still starts in this one
    // (the service, at start-up), but ahead of the toolkit's sizing pass over
    // the hidden view: that pass took 20-40 ms at start-up, and the web process
    // learns the view's size long before the document arrives.
    m_pending_load = g_idle_add_full(
        G_PRIORITY_HIGH_IDLE + 5,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<GtkWebViewImpl*>(data);
            // Cleared first: the source ends with this callback, and neither `navigate` nor the
            // destructor may remove an id that no longer exists.
            self->m_pending_load = 0;
            webkit_web_view_load_uri(self->m_view, self->m_pending_url.c_str());
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

// Success means that the load was started. Whether the page arrives is told by the load events,
// not here.
Status GtkWebViewImpl::navigate(std::string const& url)
{
    auto done = m_app.post_and_wait([&] {
        if (m_pending_load) {
            // The id is zeroed in the same step, so the destructor does not remove the source a
            // second time.
            g_source_remove(std::exchange(m_pending_load, 0u)); // this navigation replaces the first load
        }
        webkit_web_view_load_uri(m_view, url.c_str());
    });
    return done ? Status{} : std::unexpected(done.error());
}

Result<double> GtkWebViewImpl::zoom() const
{
    return m_app.post_and_wait([this] { return webkit_web_view_get_zoom_level(m_view); });
}

Status GtkWebViewImpl::set_zoom(double factor)
{
    // Tested before going to the main thread. The isfinite test is needed beside the comparison:
    // NaN <= 0 is false, so NaN would slip through.
    if (!std::isfinite(factor) || factor <= 0) {
        return std::unexpected(Error{"invalid zoom factor"});
    }
    auto done = m_app.post_and_wait([&] { webkit_web_view_set_zoom_level(m_view, factor); });
    return done ? Status{} : std::unexpected(done.error());
}

Status GtkWebViewImpl::set_background_color(Color color)
{
    auto done = m_app.post_and_wait([&] {
        auto c = rgba(color);
        webkit_web_view_set_background_color(m_view, &c);
    });
    return done ? Status{} : std::unexpected(done.error());
}

// WebKit reports a load as started, perhaps redirected, committed and finished. The commit is
// where the document changes, so the state kept per document is renewed there; the application's
// handler hears of start and finish only.
void GtkWebViewImpl::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    auto* self = static_cast<GtkWebViewImpl*>(data);
    char const* uri = webkit_web_view_get_uri(view);
    std::string url = uri ? uri : "";
    if (event == WEBKIT_LOAD_COMMITTED) {
        // A new document: a new proof for its top frame, no listeners yet.
        self->m_secret = random_secret();
        // Lets the new document ask for its proof. The old document's secret stops matching at the
        // same moment.
        self->m_secret_issued = false;
        self->m_committed_url = url;
        // The registered handler ids belong to scripts of the old document, and an event sent to
        // them would find nobody in the new one.
        self->m_app.page_ipc().forget_listeners(self->m_label);
    }
    if (!self->m_on_page_load) {
        return;
    }
    if (event == WEBKIT_LOAD_STARTED) {
        self->m_on_page_load(*self, url, PageLoadEvent::Started);
    } else if (event == WEBKIT_LOAD_FINISHED) {
        self->m_on_page_load(*self, url, PageLoadEvent::Finished);
    }
}

// TRUE means the decision was taken here, FALSE leaves it to WebKit. A main-frame page is judged
// when its response arrives; plain navigation actions fall through to the last return.
gboolean GtkWebViewImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer data)
{
    auto* self = static_cast<GtkWebViewImpl*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // No second window is opened by the engine. The application only learns the URL and may do
        // with it what it likes.
        webkit_policy_decision_ignore(decision);
        if (self->m_on_new_window && uri) {
            self->m_on_new_window(uri);
        }
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // Only the main frame's documents are the navigation handler's to
        // decide; frames are bound by the page's frame policy.
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) {
            return FALSE;
        }
        char const* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        // Without a handler every page is allowed. With one, a request without a URI is refused,
        // since there is nothing to ask about.
        bool allowed = !self->m_on_navigation || (uri && self->m_on_navigation(uri));
        // Never a download in place of a page.
        if (allowed && webkit_response_policy_decision_is_mime_type_supported(response)) {
            webkit_policy_decision_use(decision);
        } else {
            // Ignoring the response drops the load and leaves the shown page where it is.
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }
    return FALSE;
}

GtkWidget* GtkWebViewImpl::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data)
{
    auto* self = static_cast<GtkWebViewImpl*>(data);
    char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (self->m_on_new_window && uri) {
        self->m_on_new_window(uri);
    }
    // Null tells WebKit that no view was made, so a script's window.open gets no window. The
    // handler has been given the URL by then.
    return nullptr;
}

gboolean GtkWebViewImpl::on_script_message(WebKitUserContentManager*, JSCValue* message,
                                           WebKitScriptMessageReply* reply, gpointer data)
{
    static_cast<GtkWebViewImpl*>(data)->handle_message(message, reply);
    // TRUE announces that an answer will come, perhaps later; handle_message keeps the reply
    // object alive until then.
    return TRUE;
}

// Knows two kinds of call: "hello", which hands out the document's secret, and "invoke", which
// runs a command. Each path has to end in exactly one `send`, because `send` also gives back the
// two references taken here.
void GtkWebViewImpl::handle_message(JSCValue* message, WebKitScriptMessageReply* reply)
{
    // Every reply is an envelope {ok, value} or {ok, error}; the injected
    // script turns it into a resolved value or a rejection with plain text.
    JSCContext* context = jsc_value_get_context(message);
    // A command may be answered long after this signal handler has returned, so the context and
    // the reply need references of their own.
    g_object_ref(context);
    webkit_script_message_reply_ref(reply);
    auto send = [context, reply](Json envelope) {
        std::string text = envelope.dump(-1, ' ', true, Json::error_handler_t::replace);
        JSCValue* value = jsc_value_new_from_json(context, text.c_str());
        if (value) {
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
        } else {
            webkit_script_message_reply_return_error_message(reply, "unreadable reply");
        }
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    };

    Json request;
    if (char* json = jsc_value_to_json(message, 0)) {
        // Parsing without exceptions gives a discarded value on bad input. That is no object, so
        // it takes the same "malformed call" path as a message with no JSON form.
        request = Json::parse(json, nullptr, false);
        g_free(json);
    }
    // Taken from this side's own record and not from the message, so a page cannot claim another
    // origin.
    std::string const& page_url = m_committed_url;
    if (!request.is_object()) {
        send(Json{{"ok", false}, {"error", "malformed call"}});
        return;
    }
    auto kind = request.value("kind", std::string());
    if (kind == "hello") {
        // Handed out once per document, and only to the application's own
        // page: the first script to ask is the top frame's, injected before
        // any frame of the page exists.
        if (m_secret_issued || m_secret.empty() || !is_app_origin_url(page_url)) {
            send(Json{{"ok", false}, {"error", std::string(sub_frame_refusal)}});
            return;
        }
        // Stays set until the next commit, so any further "hello" from the same document is
        // refused, whichever frame sends it.
        m_secret_issued = true;
        send(Json{{"ok", true}, {"value", m_secret}});
        return;
    }
    if (kind != "invoke" || !request.contains("cmd") || !request["cmd"].is_string()) {
        send(Json{{"ok", false}, {"error", "malformed call"}});
        return;
    }
    auto secret = request.value("secret", std::string());
    // A call without a secret is read as an empty one, so an empty `m_secret` must not count as a
    // match. A wrong secret does not end the call here: it goes on with `top` false, and the page
    // IPC judges it.
    bool top = m_secret_issued && !m_secret.empty() && secret == m_secret;
    Caller caller{m_label, page_url, top};
    // The responder captures the application and not `this`, because the view may be gone when a
    // slow command answers.
    auto* app = &m_app;
    Responder responder([app, send](std::expected<Json, std::string> answer) {
        Json envelope = answer ? Json{{"ok", true}, {"value", *answer}} : Json{{"ok", false}, {"error", answer.error()}};
        // WebKit's objects may only be used on the main thread. An answer from a worker thread is
        // therefore posted there, while one given on the main thread is sent at once.
        if (app->is_main_thread()) {
            send(std::move(envelope));
        } else {
            (void)app->post([send, envelope = std::move(envelope)] { send(envelope); });
        }
    });
    // A call without arguments is treated as one with an empty object, so commands need not tell
    // the two apart.
    Json args = request.contains("args") ? request["args"] : Json::object();
    m_app.page_ipc().handle(caller, request["cmd"].get<std::string>(), args, std::move(responder));
}

// Sends one event to all given listeners with a single script. Listeners (3, 7) and (4, 9) become
// the target list [[3,7],[4,9]].
void GtkWebViewImpl::deliver(std::vector<PageListener> const& listeners, std::string const& event,
                             Json const& payload)
{
    Json targets = Json::array();
    for (auto const& l : listeners) {
        targets.push_back(Json::array({l.handler_id, l.event_id}));
    }
    // JSON text is also a valid JavaScript value, so event names and payloads can be put into the
    // script as they are, with quotes and line breaks already escaped.
    auto dump = [](Json const& j) { return j.dump(-1, ' ', true, Json::error_handler_t::replace); };
    // The document's proof goes along: should another document have taken
    // this one's place meanwhile, it drops the delivery.
    std::string script = "window.__TESSORIC_IPC__&&window.__TESSORIC_IPC__.__deliver(" + dump(Json(m_secret)) + "," +
                         dump(targets) + "," + dump(Json(event)) + "," + dump(payload) + ")";
    // No callback is given, so neither a script error nor a missing IPC object is noticed here.
    webkit_web_view_evaluate_javascript(m_view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

// ------------------------------------------------------------ GtkWindowImpl

GtkWindowImpl::GtkWindowImpl(GtkApp& app, std::string label, GtkWindow* window)
    : m_app(app), m_label(std::move(label)), m_window(window)
{
}

// Releases the two objects this class holds references to itself. The GTK window is not among
// them: GTK owns a toplevel until it is destroyed.
GtkWindowImpl::~GtkWindowImpl()
{
    if (m_background) {
        g_object_unref(m_background);
    }
    if (m_drag_context) {
        g_object_unref(m_drag_context);
    }
}

// For work that returns a value or can fail by itself. The call blocks until the main thread has
// run it, so lambdas may refer to the caller's locals.
template <class T, class F>
Result<T> GtkWindowImpl::main_result(F&& fn) const
{
    auto result = m_app.post_and_wait([&]() -> Result<T> {
        // Tested on the main thread, where on_destroy sets the flag, so the window cannot vanish
        // between the test and `fn`. After destruction `m_window` no longer points to a usable
        // window.
        if (m_destroyed) {
            return std::unexpected(destroyed_error(m_label));
        }
        return fn();
    });
    return result ? *result : std::unexpected(result.error());
}

// For work that cannot fail: `fn` returns nothing of interest, and the only errors are a destroyed
// window and a call that could not be run.
template <class F>
Status GtkWindowImpl::main_status(F&& fn) const
{
    auto result = m_app.post_and_wait([&]() -> Status {
        if (m_destroyed) {
            return std::unexpected(destroyed_error(m_label));
        }
        fn();
        return {};
    });
    return result ? *result : std::unexpected(result.error());
}

void GtkWindowImpl::place_view(bool visible, int width, int height)
{
    // The view must have been attached before. A window created visible takes it directly and
    // never has an offscreen toplevel.
    GtkWidget* view = GTK_WIDGET(m_webview->view());
    if (visible) {
        gtk_container_add(GTK_CONTAINER(m_window), view);
        return;
    }
    // The engine treats a page whose toplevel is not mapped as hidden: it
    // runs none of its animation frames, and the page reports itself ready
    // from those. An offscreen toplevel is mapped without ever reaching the
    // screen or the taskbar, so the page runs at the window's size while the
    // window stays hidden.
    m_offscreen = gtk_offscreen_window_new();
    // A width or height of 0 or less is raised to 1, so the page always has some area to be laid
    // out in.
    gtk_window_set_default_size(GTK_WINDOW(m_offscreen), std::max(1, width), std::max(1, height));
    gtk_container_add(GTK_CONTAINER(m_offscreen), view);
    // Nothing of the offscreen toplevel is ever looked at, so the view is not
    // drawn there. Measured: drawing it cost half a second of the main loop
    // at start-up. The engine's draw waits (for at most that long) for the
    // web process's picture of the view's latest size and visibility; while
    // that process starts it is itself waiting for this loop to hand it its
    // network connection, and later it may be busy running the page's
    // scripts. The page's frames do not depend on these draws.
    m_offscreen_draw = g_signal_connect(view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer) -> gboolean {
                                            return TRUE;
                                        }),
                                        nullptr);
    gtk_widget_show(m_offscreen);
}

// Until the first show the page lives in the offscreen toplevel, so that one is resized along with
// the window; otherwise the page would be laid out for the old size until it is shown.
void GtkWindowImpl::resize_to(int width, int height)
{
    gtk_window_resize(m_window, width, height);
    if (m_offscreen) {
        gtk_window_set_default_size(GTK_WINDOW(m_offscreen), width, height);
        // The offscreen toplevel is already mapped, so it is told to compute its size again with
        // the new default.
        gtk_widget_queue_resize(m_offscreen);
    }
}

// Called on every show and focus, but it does its work only the first time; afterwards
// `m_offscreen` is null and it returns at once.
void GtkWindowImpl::take_view_back()
{
    if (!m_offscreen) {
        return;
    }
    // The same view moves: its page, signals and settings go with it. The
    // engine notices the move: the page sees a visibility change to hidden
    // and straight back to visible.
    GtkWidget* view = GTK_WIDGET(m_webview->view());
    // The handler that suppressed drawing has to go, or the view would stay blank in the real
    // window.
    g_signal_handler_disconnect(view, std::exchange(m_offscreen_draw, 0ul));
    // Removing the view from its container drops the container's reference. The extra one makes
    // sure the view survives until the window has taken it.
    g_object_ref(view);
    gtk_container_remove(GTK_CONTAINER(m_offscreen), view);
    gtk_container_add(GTK_CONTAINER(m_window), view);
    g_object_unref(view);
    // The pointer is cleared before the toplevel is destroyed, so resize_to and on_destroy do not
    // touch it again.
    gtk_widget_destroy(std::exchange(m_offscreen, nullptr));
}

// Handlers get a plain pointer to this window, and on_destroy disconnects them by that pointer. To
// be called once, after the view is attached.
void GtkWindowImpl::connect_signals()
{
    g_signal_connect(m_window, "delete-event", G_CALLBACK(&GtkWindowImpl::on_delete), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(&GtkWindowImpl::on_destroy), this);
    g_signal_connect(m_window, "configure-event", G_CALLBACK(&GtkWindowImpl::on_configure), this);
    g_signal_connect(m_window, "window-state-event", G_CALLBACK(&GtkWindowImpl::on_window_state), this);
    g_signal_connect(m_window, "notify::is-active", G_CALLBACK(&GtkWindowImpl::on_active), this);
    g_signal_connect(m_window, "notify::scale-factor", G_CALLBACK(&GtkWindowImpl::on_scale), this);
    // Drags of local files from outside are the window's; every other drag
    // (links, images, text, anything dragged out of the page) is the page's.
    GtkWidget* view = GTK_WIDGET(m_webview->view());
    g_signal_connect(view, "drag-motion", G_CALLBACK(&GtkWindowImpl::on_drag_motion), this);
    g_signal_connect(view, "drag-leave", G_CALLBACK(&GtkWindowImpl::on_drag_leave), this);
    g_signal_connect(view, "drag-drop", G_CALLBACK(&GtkWindowImpl::on_drag_drop), this);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(&GtkWindowImpl::on_drag_data), this);
    // Read once by hand, as the notification below comes only when the scale changes.
    m_scale = gtk_widget_get_scale_factor(GTK_WIDGET(m_window));
    if (GtkSettings* settings = gtk_settings_get_default()) {
        auto theme_changed = +[](GObject* object, GParamSpec*, gpointer data) {
            gboolean prefer_dark = FALSE;
            gchar* name = nullptr;
            g_object_get(object, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
            // Dark is assumed when the preference is set or the theme's name ends in "-dark", as
            // with "Adwaita-dark"; so either property can change the answer, and both are watched.
            bool dark = prefer_dark || (name && g_str_has_suffix(name, "-dark"));
            g_free(name);
            static_cast<GtkWindowImpl*>(data)->emit_event(ThemeChanged{dark ? Theme::Dark : Theme::Light});
        };
        // The settings object is shared by the whole process and outlives the window, which is why
        // on_destroy must disconnect from it explicitly.
        g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(theme_changed), this);
        g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(theme_changed), this);
    }
}

// Without a handler the event is dropped, not kept for later.
void GtkWindowImpl::emit_event(WindowEvent const& event)
{
    if (m_handler) {
        auto handler = m_handler; // the handler may replace itself
        handler(event);
    }
}

// The exchange happens on the main thread, where events are raised as well, so it needs no lock.
// The new handler replaces the former one.
void GtkWindowImpl::on_window_event(std::function<void(WindowEvent const&)> handler)
{
    (void)m_app.post_and_wait([&] { m_handler = std::move(handler); });
}

gboolean GtkWindowImpl::on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    // GTK would destroy the window by default. Here the application is only asked, and it closes
    // the window by calling `destroy`.
    static_cast<GtkWindowImpl*>(data)->emit_event(CloseRequested{});
    return TRUE; // the handler decides; the window stays
}

// The one place where a window ends, whether through `destroy` or by GTK itself. First all signals
// are cut, then the application is told, then the window is taken off the books.
void GtkWindowImpl::on_destroy(GtkWidget* widget, gpointer data)
{
    auto* self = static_cast<GtkWindowImpl*>(data);
    // window_destroyed may release the last other reference. This one keeps the object alive until
    // the function returns.
    auto keep = self->shared_from_this();
    // Cut first, so nothing raised while GTK takes the window apart reaches this object any more.
    g_signal_handlers_disconnect_by_data(widget, self);
    g_signal_handlers_disconnect_by_data(self->m_webview->view(), self);
    if (GtkSettings* settings = gtk_settings_get_default()) {
        g_signal_handlers_disconnect_by_data(settings, self);
    }
    // A window that was never shown does not contain its view, so destroying the window alone
    // would leave the view and its holder behind.
    if (self->m_offscreen) {
        gtk_widget_destroy(std::exchange(self->m_offscreen, nullptr)); // the view with it, as with the window
    }
    self->emit_event(Destroyed{});
    // From here on main_result and main_status refuse every call with the "was destroyed" error.
    self->m_destroyed = true;
    self->m_app.window_destroyed(self->m_label);
}

// GTK sends this for moves and resizes alike, so both values are compared with the last known ones
// and only a real change raises an event.
gboolean GtkWindowImpl::on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data)
{
    auto* self = static_cast<GtkWindowImpl*>(data);
    int x = 0, y = 0, w = 0, h = 0;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    gtk_window_get_size(GTK_WINDOW(widget), &w, &h);
    int s = self->m_scale;
    // From logical to physical pixels: at scale 2 a window at x 100 with width 800 is reported at
    // 200 with 1600.
    PhysicalPosition position{x * s, y * s};
    PhysicalSize size{std::uint32_t(w * s), std::uint32_t(h * s)};
    if (position != self->m_position) {
        self->m_position = position;
        self->emit_event(Moved{position});
    }
    if (size != self->m_size) {
        self->m_size = size;
        self->emit_event(Resized{size});
    }
    // FALSE lets GTK's own handler run, which lays the window out for its new size.
    return FALSE;
}

gboolean GtkWindowImpl::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data)
{
    auto* self = static_cast<GtkWindowImpl*>(data);
    // What the window manager reports overrides the value that `maximize`, `minimize` and their
    // opposites had assumed.
    self->m_maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    self->m_minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
}

void GtkWindowImpl::on_active(GObject* object, GParamSpec*, gpointer data)
{
    auto* self = static_cast<GtkWindowImpl*>(data);
    bool active = gtk_window_is_active(GTK_WINDOW(object));
    if (active) {
        // Focus answers the call for attention made by request_user_attention, so the hint is
        // taken back.
        gtk_window_set_urgency_hint(GTK_WINDOW(object), FALSE);
    }
    self->emit_event(Focused{active});
}

void GtkWindowImpl::on_scale(GObject* object, GParamSpec*, gpointer data)
{
    auto* self = static_cast<GtkWindowImpl*>(data);
    self->m_scale = gtk_widget_get_scale_factor(GTK_WIDGET(object));
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(object), &w, &h);
    // A logical 800 x 600 going from scale 1 to 2 becomes 1600 x 1200. The new size is stored, so
    // the next configure event with the same size does not raise a Resized as well.
    self->m_size = {std::uint32_t(w * self->m_scale), std::uint32_t(h * self->m_scale)};
    self->emit_event(ScaleFactorChanged{double(self->m_scale), self->m_size});
}

namespace {

// Tells whether a drag offers a list of URIs, and is also the type to ask the data with; GDK_NONE
// means it offers none.
GdkAtom uri_list_target(GdkDragContext* context)
{
    GdkAtom wanted = gdk_atom_intern_static_string("text/uri-list");
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
        if (GDK_POINTER_TO_ATOM(t->data) == wanted) {
            return wanted;
        }
    }
    return GDK_NONE;
}

std::string selection_text(GtkSelectionData* data)
{
    guchar const* bytes = gtk_selection_data_get_data(data);
    gint const length = gtk_selection_data_get_length(data);
    // GTK gives a negative length when the source delivered nothing. The text is then empty, like
    // that of a list without entries.
    if (!bytes || length <= 0) {
        return {};
    }
    return std::string(reinterpret_cast<char const*>(bytes), std::size_t(length));
}

} // namespace

// Called first by motion and drop, so either can be the start of a drag. The context's address
// identifies the drag; the reference held on it keeps that address from being reused while it is
// compared.
void GtkWindowImpl::track_drag(GdkDragContext* context)
{
    if (context == m_drag_context) {
        return;
    }
    if (m_drag_context) {
        g_object_unref(m_drag_context);
    }
    m_drag_context = GDK_DRAG_CONTEXT(g_object_ref(context));
    m_drag_asked = false;
    m_drag_entered = false;
    m_drop_pending = false;
    // No list of URIs, or a drag that began in this process (the page's own),
    // is the page's without looking further.
    bool const page = uri_list_target(context) == GDK_NONE || gtk_drag_get_source_widget(context) != nullptr;
    // An undecided drag becomes the window's or the page's in on_drag_data, when its URIs are
    // known.
    m_drag_owner = page ? DragOwner::Page : DragOwner::Undecided;
}

// For a file drag the first motion asks for the URIs, the answer raises Enter in on_drag_data, and
// later motions raise Over. FALSE passes the signal on to the web view, TRUE keeps it here.
gboolean GtkWindowImpl::on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                       gpointer data)
{
    auto* self = static_cast<GtkWindowImpl*>(data);
    self->track_drag(context);
    if (self->m_drag_owner == DragOwner::Page) {
        return FALSE; // the web view's own drag and drop
    }
    // The position is relative to the view, in logical pixels: (40, 25) at scale 2 is reported as
    // (80, 50).
    self->m_drag_position = {x * self->m_scale, y * self->m_scale};
    if (self->m_drag_owner == DragOwner::Undecided) {
        // The URIs decide; until they are read the drag offers no action here.
        if (!self->m_drag_asked) {
            // Motions come in quick succession, so the flag keeps each of them from asking for the
            // same data again.
            self->m_drag_asked = true;
            gtk_drag_get_data(widget, context, uri_list_target(context), time);
        }
        gdk_drag_status(context, GdkDragAction(0), time);
        return TRUE;
    }
    if (!self->m_drag_entered) {
        // Reached when a drag known to be the window's comes back after a leave. Its paths are
        // read anew, because Enter carries them and they are not stored.
        self->m_drag_entered = true;
        self->m_drop_pending = false;
        gtk_drag_get_data(widget, context, uri_list_target(context), time); // Enter follows with the paths
    } else {
        self->emit_event(DragDrop{DragDrop::Kind::Over, {}, self->m_drag_position});
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

// Does nothing for a page's drag, for one not followed here, or for one whose Enter was never
// raised: without an Enter there is no Leave.
void GtkWindowImpl::on_drag_leave(GtkWidget*, GdkDragContext* context, guint, gpointer data)
{
    auto* self = static_cast<GtkWindowImpl*>(data);
    if (context != self->m_drag_context || self->m_drag_owner != DragOwner::Window || !self->m_drag_entered) {
        return;
    }
    // GTK sends a leave right before a drop; only a leave without a drop is one.
    auto weak = std::weak_ptr<GtkWindowImpl>(self->shared_from_this());
    (void)self->m_app.post([weak] {
        // Runs in a later turn, when a drop following the leave has set `m_drop_pending` or has
        // already cleared `m_drag_entered`; in both cases no Leave is raised. The weak pointer
        // covers a window that was destroyed meanwhile.
        auto window = weak.lock();
        if (window && window->m_drag_entered && !window->m_drop_pending) {
            window->m_drag_entered = false;
            window->emit_event(DragDrop{DragDrop::Kind::Leave, {}, {}});
        }
    });
}

gboolean GtkWindowImpl::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                     gpointer data)
{
    auto* self = static_cast<GtkWindowImpl*>(data);
    self->track_drag(context);
    if (self->m_drag_owner == DragOwner::Page) {
        return FALSE;
    }
    self->m_drag_position = {x * self->m_scale, y * self->m_scale};
    // Set before the data is asked for, because on_drag_data tells a drop from an Enter by this
    // flag alone.
    self->m_drop_pending = true;
    // An undecided drag whose URIs were asked for is settled by their answer.
    if (self->m_drag_owner == DragOwner::Window || !self->m_drag_asked) {
        // Reached for the window's own drags and for a drop that no request preceded. The Drop
        // event follows when the data arrives.
        self->m_drag_asked = true;
        gtk_drag_get_data(widget, context, uri_list_target(context), time);
    }
    return TRUE;
}

// Receives the URIs asked for by motion or drop. It settles an undecided drag, then raises Drop
// when a drop is waiting and Enter otherwise.
void GtkWindowImpl::on_drag_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
                                 guint, guint time, gpointer data)
{
    auto* self = static_cast<GtkWindowImpl*>(data);
    if (context != self->m_drag_context || self->m_drag_owner == DragOwner::Page ||
        uri_list_target(context) == GDK_NONE) {
        return; // the web view asked for it
    }
    // An answer that arrives after the drag has left the window again; nothing is raised for it.
    if (self->m_drag_owner == DragOwner::Window && !self->m_drag_entered) {
        return;
    }
    // The data was asked for here, so the web view's own handler must not see it and take it for
    // an answer to itself.
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    bool const from_web_view = gtk_drag_get_source_widget(context) != nullptr;
    auto claimed = claimed_file_paths(selection_text(selection), from_web_view);
    if (self->m_drag_owner == DragOwner::Undecided) {
        if (!claimed) {
            // Not files: the page takes the drag from the next motion on.
            self->m_drag_owner = DragOwner::Page;
            // The source waits for an end to its drop, so the drop is finished as not accepted,
            // although nobody takes it.
            if (self->m_drop_pending) {
                self->m_drop_pending = false;
                gtk_drag_finish(context, FALSE, FALSE, time);
            }
            return;
        }
        // When the drop came before the URIs were read, the drag becomes the window's here and
        // goes straight to Drop, without an Enter before it.
        self->m_drag_owner = DragOwner::Window;
        self->m_drag_entered = true;
    }
    // For a drag that is already the window's, a later read that yields no files still raises its
    // event, with an empty list.
    std::vector<std::filesystem::path> paths = claimed ? std::move(*claimed) : std::vector<std::filesystem::path>{};
    if (self->m_drop_pending) {
        self->m_drop_pending = false;
        // The drag's state is reset before the event, so a handler that runs for long or calls
        // back finds it finished.
        self->m_drag_entered = false;
        // Accepted, but with the delete flag off: the source is not asked to remove the files, as
        // it would be for a move.
        gtk_drag_finish(context, TRUE, FALSE, time);
        self->emit_event(DragDrop{DragDrop::Kind::Drop, std::move(paths), self->m_drag_position});
    } else {
        self->emit_event(DragDrop{DragDrop::Kind::Enter, std::move(paths), self->m_drag_position});
    }
}

Status GtkWindowImpl::show()
{
    return main_status([this] {
        // The window is shown before the view moves in. The other way round the view would sit in
        // an unmapped toplevel, where the engine treats its page as hidden.
        gtk_widget_show(GTK_WIDGET(m_window));
        take_view_back();
    });
}
Status GtkWindowImpl::hide()
{
    // The view stays in the window and does not return to an offscreen toplevel, so from the first
    // show on, hiding the window also hides the page from the engine's point of view.
    return main_status([this] { gtk_widget_hide(GTK_WIDGET(m_window)); });
}
Status GtkWindowImpl::maximize()
{
    return main_status([this] {
        gtk_window_maximize(m_window);
        m_maximized = true; // the window manager confirms later
    });
}
Status GtkWindowImpl::unmaximize()
{
    return main_status([this] {
        gtk_window_unmaximize(m_window);
        m_maximized = false;
    });
}
Status GtkWindowImpl::minimize()
{
    return main_status([this] {
        gtk_window_iconify(m_window);
        // Assumed at once, as in `maximize`, so that is_minimized agrees with the request before
        // the window manager has answered.
        m_minimized = true;
    });
}
Status GtkWindowImpl::unminimize()
{
    return main_status([this] {
        gtk_window_deiconify(m_window);
        m_minimized = false;
    });
}
Status GtkWindowImpl::set_fullscreen(bool on)
{
    return main_status([this, on] { on ? gtk_window_fullscreen(m_window) : gtk_window_unfullscreen(m_window); });
}
Status GtkWindowImpl::set_focus()
{
    return main_status([this] {
        gtk_window_present(m_window); // shows a hidden window
        take_view_back();
    });
}
Status GtkWindowImpl::set_always_on_top(bool on)
{
    return main_status([this, on] { gtk_window_set_keep_above(m_window, on); });
}
Status GtkWindowImpl::set_title(std::string const& title)
{
    return main_status([&] { gtk_window_set_title(m_window, title.c_str()); });
}
Status GtkWindowImpl::close()
{
    // Like the close button: a close request, which the handler decides.
    return main_status([this] { emit_event(CloseRequested{}); });
}
Status GtkWindowImpl::destroy()
{
    // Skips the close request. on_destroy runs inside this call, so the Destroyed event has been
    // raised when it returns.
    return main_status([this] { gtk_widget_destroy(GTK_WIDGET(m_window)); });
}

Status GtkWindowImpl::start_dragging()
{
    return status_of(main_result<std::monostate>([this] {
        return drag_from_pointer(m_window, [this](int x, int y) {
            // The 1 is the primary mouse button, which is expected to be down; the window manager
            // moves the window until it is released.
            gtk_window_begin_move_drag(m_window, 1, x, y, GDK_CURRENT_TIME);
        });
    }));
}

Status GtkWindowImpl::start_resize_dragging(ResizeDirection direction)
{
    // Indexed by the value of `direction`, so the order must match that of ResizeDirection: the
    // four sides first, then the four corners. A new direction needs its entry here.
    static constexpr GdkWindowEdge edges[] = {
        GDK_WINDOW_EDGE_NORTH,      GDK_WINDOW_EDGE_SOUTH,      GDK_WINDOW_EDGE_WEST,       GDK_WINDOW_EDGE_EAST,
        GDK_WINDOW_EDGE_NORTH_WEST, GDK_WINDOW_EDGE_NORTH_EAST, GDK_WINDOW_EDGE_SOUTH_WEST, GDK_WINDOW_EDGE_SOUTH_EAST,
    };
    return status_of(main_result<std::monostate>([this, direction] {
        return drag_from_pointer(m_window, [this, direction](int x, int y) {
            gtk_window_begin_resize_drag(m_window, edges[int(direction)], 1, x, y, GDK_CURRENT_TIME);
        });
    }));
}

Result<bool> GtkWindowImpl::is_visible() const
{
    // Tells whether the window was shown, not whether it can be seen: a minimized window still
    // counts as visible.
    return main_result<bool>([this] { return bool(gtk_widget_get_visible(GTK_WIDGET(m_window))); });
}
Result<bool> GtkWindowImpl::is_maximized() const
{
    // What was last asked or reported: the window manager confirms a change
    // later, and a toggle must read its own request back at once.
    return main_result<bool>([this] { return m_maximized; });
}
Result<bool> GtkWindowImpl::is_minimized() const
{
    return main_result<bool>([this] { return m_minimized; });
}
Result<bool> GtkWindowImpl::is_focused() const
{
    return main_result<bool>([this] { return bool(gtk_window_is_active(m_window)); });
}
Result<std::string> GtkWindowImpl::title() const
{
    return main_result<std::string>([this] {
        char const* t = gtk_window_get_title(m_window);
        // A window without a title gives null, which becomes an empty string.
        return std::string(t ? t : "");
    });
}
Result<double> GtkWindowImpl::scale_factor() const
{
    return main_result<double>([this] { return double(gtk_widget_get_scale_factor(GTK_WIDGET(m_window))); });
}
Result<PhysicalPosition> GtkWindowImpl::outer_position() const
{
    return main_result<PhysicalPosition>([this] {
        int x = 0, y = 0;
        gtk_window_get_position(m_window, &x, &y);
        // The scale is read anew, so the answer does not depend on whether on_scale has already
        // run. At scale 2, (150, 40) becomes (300, 80).
        int s = gtk_widget_get_scale_factor(GTK_WIDGET(m_window));
        return PhysicalPosition{x * s, y * s};
    });
}
Result<PhysicalSize> GtkWindowImpl::inner_size() const
{
    return main_result<PhysicalSize>([this] {
        int w = 0, h = 0;
        // This is the client area without the frame of the window manager, and it fits what
        // set_inner_size takes.
        gtk_window_get_size(m_window, &w, &h);
        int s = gtk_widget_get_scale_factor(GTK_WIDGET(m_window));
        return PhysicalSize{std::uint32_t(w * s), std::uint32_t(h * s)};
    });
}
Status GtkWindowImpl::set_outer_position(PhysicalPosition position)
{
    return main_status([this, position] {
        int s = gtk_widget_get_scale_factor(GTK_WIDGET(m_window));
        // GTK moves in whole logical pixels and the division drops the rest: x 301 at scale 2
        // becomes 150, which reads back as 300.
        gtk_window_move(m_window, position.x / s, position.y / s);
    });
}
Status GtkWindowImpl::set_inner_size(PhysicalSize size)
{
    return main_status([this, size] {
        int s = gtk_widget_get_scale_factor(GTK_WIDGET(m_window));
        // Divided like the position, so 801 at scale 2 gives 400. A size of 1 would become 0 and
        // is raised to 1, since GTK does not accept an empty window.
        resize_to(std::max(1, int(size.width) / s), std::max(1, int(size.height) / s));
    });
}
Status GtkWindowImpl::set_inner_size_logical(LogicalSize size)
{
    return main_status([this, size] {
        // Already logical, so no scale is involved. Halves are rounded away from zero: 799.5
        // becomes 800.
        resize_to(std::max(1, int(std::lround(size.width))), std::max(1, int(std::lround(size.height))));
    });
}
Status GtkWindowImpl::center()
{
    return main_status([this] {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_window));
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        // Not every display names a primary monitor; the first one listed then stands in. With no
        // monitor at all the window stays where it is and the call still succeeds.
        if (!monitor && gdk_display_get_n_monitors(display) > 0) {
            monitor = gdk_display_get_monitor(display, 0);
        }
        if (!monitor) {
            return;
        }
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        int w = 0, h = 0;
        gtk_window_get_size(m_window, &w, &h);
        // The work area leaves out panels, so its origin has to be added. A window 800 wide in an
        // area from x 0 with width 1920 goes to (1920 - 800) / 2 = 560. All values are logical.
        gtk_window_move(m_window, area.x + (area.width - w) / 2, area.y + (area.height - h) / 2);
    });
}
Result<std::vector<Monitor>> GtkWindowImpl::available_monitors() const
{
    return main_result<std::vector<Monitor>>([this] {
        std::vector<Monitor> monitors;
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_window));
        // Keeps GDK's own order, which says nothing about which monitor is the primary one.
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
            monitors.push_back(monitor_of(gdk_display_get_monitor(display, i)));
        }
        return monitors;
    });
}
Result<std::optional<Monitor>> GtkWindowImpl::primary_monitor() const
{
    return main_result<std::optional<Monitor>>([this]() -> std::optional<Monitor> {
        GdkMonitor* monitor = gdk_display_get_primary_monitor(gtk_widget_get_display(GTK_WIDGET(m_window)));
        // No primary monitor is a valid answer and not an error, so callers must handle an empty
        // value inside a successful result.
        if (!monitor) {
            return std::nullopt;
        }
        return monitor_of(monitor);
    });
}

Status GtkWindowImpl::set_theme(std::optional<Theme> theme)
{
    return main_status([theme] {
        // GTK 3 has one preference per process; "none" returns to the
        // desktop's own choice as it stood at start.
        static std::optional<gboolean> initial;
        GtkSettings* settings = gtk_settings_get_default();
        if (!settings) {
            return;
        }
        // Read on the first call, before anything is written, and kept for all windows. Reading it
        // later would give back this function's own earlier choice.
        if (!initial) {
            gboolean value = FALSE;
            g_object_get(settings, "gtk-application-prefer-dark-theme", &value, nullptr);
            initial = value;
        }
        gboolean dark = theme ? gboolean(*theme == Theme::Dark) : *initial;
        // This affects every window of the process. The windows learn of it through the property's
        // notification, which raises ThemeChanged in each that is connected.
        g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
    });
}

Status GtkWindowImpl::set_background_color(Color color)
{
    return main_status([this, color] {
        // One provider is made per window and then reused: loading new text replaces its former
        // rule, where a new provider each time would pile up.
        if (!m_background) {
            m_background = gtk_css_provider_new();
            gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(m_window)),
                                           GTK_STYLE_PROVIDER(m_background),
                                           GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        }
        // Large enough: with channels up to 255 the longest text has 53 characters and its end
        // mark. Alpha goes from 0-255 to 0-1, so 128 is written as 0.502.
        char css[96];
        std::snprintf(css, sizeof css, "window { background-color: rgba(%d,%d,%d,%.3f); }", color.red, color.green,
                      color.blue, color.alpha / 255.0);
        gtk_css_provider_load_from_data(m_background, css, -1, nullptr);
    });
}

Status GtkWindowImpl::request_user_attention()
{
    // The hint stays until the window becomes active, when on_active clears it.
    return main_status([this] { gtk_window_set_urgency_hint(m_window, TRUE); });
}

Status GtkWindowImpl::set_badge_count(std::optional<std::int64_t> count)
{
    // No dock on this desktop: kept only.
    return main_status([this, count] { m_badge = count; });
}

Status GtkWindowImpl::set_progress(ProgressState state, std::optional<std::uint64_t>)
{
    // Only the state is kept; the value is ignored and nothing is drawn.
    return main_status([this, state] { m_progress = state; });
}

} // namespace tessoric::framework::gtk
