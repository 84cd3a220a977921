/*
 * Turns a command name sent by the page into a call of the matching handler. dispatch_command
 * looks the name up in one static table, checks that the calling webview and, where needed, the
 * shared DesktopState exist, and packs them with the arguments into a Call. Synchronous bodies
 * decode their arguments in order and return a Reply, which dispatch_command passes to the
 * responder; the two picker bodies get the responder and answer through it themselves. A new
 * command needs a table row with one body and the right state flag.
 */
#include "desktop/dispatcher.h"

#include <functional>
#include <map>

#include "desktop/desktop_commands.h"
#include "desktop/desktop_state.h"
#include "desktop/pickers.h"
#include "ipc/arguments.h"
#include "ipc/page_events.h"
#include "notifications/notifications.h"
#include "window/window_commands.h"

namespace tessoric {

namespace {

using Reply = std::expected<framework::Json, std::string>;

struct Call {
    framework::App& app;
    framework::WebView& webview;
    // Null for rows whose needs_state is false, so their bodies must not touch it. The pointer is
    // borrowed and covered only while dispatch_command runs; work that outlives the call needs its
    // own shared owner, as pick_path takes.
    DesktopState* state; // desktop_* commands only
    CommandArguments args;
    framework::Responder& responder;
};

// A body that answers at once; the dispatcher hands its result to the responder.
using SyncBody = std::function<Reply(Call&)>;
// A body that answers later through the responder itself.
using AsyncBody = std::function<void(Call&)>;

// Each table row fills exactly one of the two bodies. dispatch_command tests async first and
// otherwise calls sync, so a row with neither would call an empty std::function, which throws.
struct Entry {
    bool needs_state = false;
    SyncBody sync;
    AsyncBody async;
};

// Declares a variable holding the decoded result and leaves the enclosing function with its error
// when decoding failed. It expands to two statements so that the variable stays in scope, which is
// why it cannot be the unbraced body of an if. The order of uses decides which error the page
// sees: with both a bad theme and a bad uiZoom, app_ready reports theme.
#define TRY_ARG(name, expr)                          \
    auto name = (expr);                              \
    if (!name)                                       \
        return std::unexpected(std::move(name).error())

Reply bootstrap_state(Call& c)
{
    return handle_bootstrap_state(c.app, c.webview, *c.state);
}

Reply app_ready(Call& c)
{
    TRY_ARG(theme, c.args.text("theme"));
    TRY_ARG(preference, c.args.text("themePreference"));
    TRY_ARG(zoom, c.args.number("uiZoom"));
    TRY_ARG(smoke_dom_ready, c.args.optional_flag("smokeDomReady"));
    return handle_app_ready(c.app, c.webview, *c.state, AppReadyArgs{*theme, *preference, *zoom, *smoke_dom_ready});
}

Reply choose_existing_service(Call& c)
{
    TRY_ARG(prompt, c.args.text("promptId"));
    TRY_ARG(use_existing, c.args.flag("useExisting"));
    return handle_choose_existing_service(c.app, c.webview, *c.state, *prompt, *use_existing);
}

Reply set_appearance(Call& c)
{
    TRY_ARG(preference, c.args.text("preference"));
    TRY_ARG(resolved, c.args.text("resolved"));
    TRY_ARG(zoom, c.args.number("uiZoom"));
    return handle_set_appearance(c.app, c.webview, *c.state, *preference, *resolved, *zoom);
}

Reply set_shell_metrics(Call& c)
{
    TRY_ARG(agents, c.args.count("activeAgents"));
    TRY_ARG(count, c.args.count("attentionCount"));
    TRY_ARG(urgent, c.args.flag("attentionUrgent"));
    TRY_ARG(failures, c.args.count("attentionFailures"));
    return handle_set_shell_metrics(c.app, c.webview, *c.state, ShellMetricsArgs{*agents, *count, *urgent, *failures});
}

Reply set_window_prefs(Call& c)
{
    TRY_ARG(pin, c.args.optional_flag("alwaysOnTop"));
    TRY_ARG(keep_awake, c.args.optional_text("keepAwake"));
    TRY_ARG(close, c.args.optional_text("closeBehavior"));
    return handle_set_window_prefs(c.app, c.webview, *c.state, WindowPrefsArgs{*pin, *keep_awake, *close});
}

Reply send_notification(Call& c)
{
    TRY_ARG(id, c.args.text("id"));
    TRY_ARG(body, c.args.text("body"));
    TRY_ARG(project, c.args.text("projectId"));
    TRY_ARG(conversation, c.args.text("conversationId"));
    TRY_ARG(category, c.args.text("category"));
    TRY_ARG(task, c.args.optional_text("taskId"));
    return handle_send_notification(c.app, c.webview, c.state->notifications, c.state->page_generation.get(),
                                    NotificationInput{std::move(*id), std::move(*body), std::move(*project),
                                                      std::move(*conversation), std::move(*category),
                                                      std::move(*task)});
}

Reply ack_close(Call& c)
{
    TRY_ARG(request, c.args.text("requestId"));
    return handle_ack_close(c.app, c.webview, *c.state, *request);
}

Reply respond_close(Call& c)
{
    TRY_ARG(request, c.args.text("requestId"));
    TRY_ARG(action, c.args.text("action"));
    TRY_ARG(remember, c.args.flag("remember"));
    return handle_respond_close(c.app, c.webview, *c.state, *request, *action, *remember);
}

Reply set_drop_context(Call& c)
{
    // An absent context is not an error: the empty optional goes to the handler, while a present
    // one must decode fully or the call is rejected.
    std::optional<DropContext> context;
    if (auto raw = c.args.optional_value("context")) {
        auto decoded = decode_drop_context(*raw);
        if (!decoded)
            return std::unexpected(c.args.error("context", decoded.error()));
        context = std::move(*decoded);
    }
    return handle_set_drop_context(c.app, c.webview, *c.state, std::move(context));
}

// Accepts a rectangle as an array of four numbers or as an object with four named keys, and
// returns the first problem, or nothing when it fits. An object with only x, y and width is
// reported as missing height; further keys are ignored.
std::optional<std::string> check_snap_rect(framework::Json const& rect)
{
    if (rect.is_array()) {
        if (rect.size() != 4)
            return "invalid length: expected struct SnapRect with 4 elements";
        for (auto const& value : rect) {
            if (!value.is_number())
                return "invalid type: expected f64";
        }
        return std::nullopt;
    }
    if (!rect.is_object())
        return "invalid type: expected struct SnapRect";
    for (char const* key : {"x", "y", "width", "height"}) {
        auto it = rect.find(key);
        if (it == rect.end())
            return std::string("missing field `") + key + "`";
        if (!it->is_number())
            return "invalid type: expected f64";
    }
    return std::nullopt;
}

Reply set_snap_maximize_rect(Call& c)
{
    TRY_ARG(enabled, c.args.flag("enabled"));
    // The rect is checked in its place between enabled and the viewport values, so its error wins
    // over theirs. The values only have to decode here; none is handed to the handler.
    if (auto rect = c.args.optional_value("rect")) {
        if (auto problem = check_snap_rect(*rect))
            return std::unexpected(c.args.error("rect", *problem));
    }
    TRY_ARG(width, c.args.number("viewportWidth"));
    TRY_ARG(height, c.args.number("viewportHeight"));
    TRY_ARG(scale, c.args.number("scale"));
    (void)enabled, (void)width, (void)height, (void)scale;
    return handle_set_snap_maximize_rect(c.app, c.webview, *c.state);
}

AsyncBody picker(framework::FileDialog::Kind kind)
{
    // kind is captured by value because the closure lives in the static table long after this
    // function has returned.
    return [kind](Call& c) {
        auto title = c.args.optional_text("title");
        if (!title) {
            // An asynchronous body returns nothing to dispatch_command, so a decoding error has to
            // go out through the responder here.
            c.responder.reject(title.error());
            return;
        }
        pick_path(c.app, c.webview, *c.state, *title, kind, c.responder);
    };
}

SyncBody window_command(WindowCommandResult (*body)(framework::App&, framework::WebView&))
{
    return [body](Call& c) { return body(c.app, c.webview); };
}

std::map<std::string, Entry, std::less<>> const& command_table()
{
    // Built on the first call and shared afterwards. Initialisation of a local static is
    // thread-safe in C++, and the const table can then be read without a lock.
    static std::map<std::string, Entry, std::less<>> const table = {
        {"desktop_bootstrap_state", {true, bootstrap_state, {}}},
        {"desktop_app_ready", {true, app_ready, {}}},
        {"desktop_choose_existing_service", {true, choose_existing_service, {}}},
        {"desktop_set_appearance", {true, set_appearance, {}}},
        {"desktop_set_shell_metrics", {true, set_shell_metrics, {}}},
        {"desktop_set_window_prefs", {true, set_window_prefs, {}}},
        {"desktop_send_notification", {true, send_notification, {}}},
        {"desktop_ack_close", {true, ack_close, {}}},
        {"desktop_respond_close", {true, respond_close, {}}},
        {"desktop_set_drop_context", {true, set_drop_context, {}}},
        {"desktop_set_snap_maximize_rect", {true, set_snap_maximize_rect, {}}},
        {"desktop_pick_directory", {true, {}, picker(framework::FileDialog::Kind::Folder)}},
        {"desktop_pick_executable", {true, {}, picker(framework::FileDialog::Kind::File)}},
        {"tessoric_window_minimize", {false, window_command(minimize_window), {}}},
        {"tessoric_window_toggle_maximize", {false, window_command(toggle_maximize_window), {}}},
        {"tessoric_window_close", {false, window_command(close_window), {}}},
        {"tessoric_window_start_dragging", {false, window_command(start_window_drag), {}}},
        {"tessoric_window_is_maximized", {false, window_command(read_window_maximized), {}}},
    };
    return table;
}

} // namespace

bool dispatch_command(framework::App& app, framework::Invocation& invocation)
{
    auto const& table = command_table();
    auto it = table.find(invocation.command);
    // False leaves the responder untouched, so the caller can still deal with the name. Every
    // later path returns true, even when the command was rejected.
    if (it == table.end())
        return false;
    Entry const& entry = it->second;
    if (!invocation.webview) {
        invocation.responder.reject("the calling window is gone");
        return true;
    }
    // This local owner keeps the state alive while a body uses the raw pointer in Call.
    std::shared_ptr<DesktopState> state;
    if (entry.needs_state) {
        state = app.state<DesktopState>();
        if (!state) {
            invocation.responder.reject("state not managed for field `state` on command `" + invocation.command +
                                        "`. You must call `.manage()` before using this command");
            return true;
        }
    }
    Call call{app, *invocation.webview, state.get(), CommandArguments(invocation.command, invocation.args),
              invocation.responder};
    // Returning true here says that the command was taken, not that it has been answered.
    if (entry.async) {
        entry.async(call);
        return true;
    }
    Reply reply = entry.sync(call);
    if (reply)
        invocation.responder.resolve(std::move(*reply));
    else
        invocation.responder.reject(std::move(reply).error());
    return true;
}

} // namespace tessoric
