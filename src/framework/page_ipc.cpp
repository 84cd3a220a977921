/*
 * Takes a page call through successive gates until one of them answers its responder: the frame
 * check, the "plugin:" prefix, the grant check and then the handler for the named module. Refusals
 * and failed operations go back to the page as rejection texts, since the handlers return nothing.
 * The listener table outlives the single call: the event commands change it, and the two public
 * listener methods read or clear it by web view label. One mutex guards both that table and the id
 * counter.
 */
#include "framework/page_ipc.h"

#include <algorithm>

namespace tessoric::framework {

namespace {

// A missing key and a value of another type both give none, so callers report them with the same
// text.
std::optional<std::string> text_arg(Json const& args, char const* key)
{
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

// The match is exact and case-sensitive: "NorthWest" is found, "northwest" gives none.
std::optional<ResizeDirection> resize_direction(std::string_view text)
{
    static constexpr std::pair<std::string_view, ResizeDirection> names[] = {
        {"North", ResizeDirection::North},         {"South", ResizeDirection::South},
        {"West", ResizeDirection::West},           {"East", ResizeDirection::East},
        {"NorthWest", ResizeDirection::NorthWest}, {"NorthEast", ResizeDirection::NorthEast},
        {"SouthWest", ResizeDirection::SouthWest}, {"SouthEast", ResizeDirection::SouthEast},
    };
    for (auto const& [name, direction] : names) {
        if (name == text) {
            return direction;
        }
    }
    return std::nullopt;
}

// On failure `value` is dropped and the page gets the error's message; on success a caller that
// passes no value resolves with null.
void answer(Responder const& responder, Status const& status, Json value = nullptr)
{
    if (status) {
        responder.resolve(std::move(value));
    } else {
        responder.reject(status.error().message);
    }
}

} // namespace

void PageIpc::handle(Caller const& caller, std::string const& command, Json const& raw_args, Responder responder)
{
    if (!caller.is_top_frame) {
        responder.reject(std::string(sub_frame_refusal));
        return;
    }
    // Null, an array or a plain value becomes {}, so later lookups by key just find the argument
    // missing.
    Json args = raw_args.is_object() ? raw_args : Json::object();
    if (command.starts_with("plugin:")) {
        handle_framework_command(caller, command, args, responder);
        return;
    }
    auto const& handler = m_app.command_handler();
    // The responder is copied into the invocation, so it can still reject below. A handler that
    // returns true has taken over the answer; false means it does not know the command.
    Invocation invocation{command, std::move(args), caller, m_app.get_webview(caller.webview_label), responder};
    if (!handler || !handler(invocation)) {
        responder.reject("command " + command + " not found");
    }
}

void PageIpc::handle_framework_command(Caller const& caller, std::string const& command, Json const& args,
                                       Responder const& responder)
{
    auto const& granted = m_app.page_source().framework_command_granted;
    // All four conditions must hold. `granted` is tested before it is called because calling an
    // empty function would throw, and it receives the full command including "plugin:".
    bool allowed = caller.webview_label == "main" && is_app_origin_url(caller.origin_url) && granted &&
                   granted(command);
    if (!allowed) {
        responder.reject(command + " not allowed");
        return;
    }
    // For "plugin:event|listen" the bar is at 12, so the module is the 5 characters from 7,
    // "event", and the name is "listen". Without a bar the rest is the module and the name stays
    // empty, which no handler accepts.
    auto bar = command.find('|');
    std::string module = command.substr(7, bar == std::string::npos ? std::string::npos : bar - 7);
    std::string name = bar == std::string::npos ? std::string() : command.substr(bar + 1);
    if (module == "event") {
        handle_event_command(caller, name, args, responder);
    } else if (module == "window") {
        handle_window_command(caller, name, args, responder);
    } else {
        responder.reject(command + " not found");
    }
}

void PageIpc::handle_event_command(Caller const& caller, std::string const& name, Json const& args,
                                   Responder const& responder)
{
    // Checked before the command name, so an unknown event command without a valid event gets this
    // text, not "not found".
    auto event = text_arg(args, "event");
    if (!event || !is_valid_event_name(*event)) {
        responder.reject("invalid args `event` for command " + name);
        return;
    }
    if (name == "listen") {
        auto handler = args.find("handler");
        if (handler == args.end() || !handler->is_number_integer()) {
            responder.reject("invalid args `handler` for command listen");
            return;
        }
        std::lock_guard lock(m_mutex);
        // One counter serves all web views and events, so an id is not handed out twice.
        // Registering the same handler again adds a second entry.
        auto id = m_next_event_id++;
        m_listeners[caller.webview_label][*event].push_back({id, handler->get<std::int64_t>()});
        responder.resolve(id);
    } else if (name == "unlisten") {
        auto id = args.find("eventId");
        if (id == args.end() || !id->is_number_unsigned()) {
            responder.reject("invalid args `eventId` for command unlisten");
            return;
        }
        std::lock_guard lock(m_mutex);
        auto& list = m_listeners[caller.webview_label][*event];
        // Only the caller's own list for this event is searched. An id that is not in it removes
        // nothing and still resolves, so repeating the call is harmless.
        std::erase_if(list, [&](PageListener const& l) { return l.event_id == id->get<std::uint64_t>(); });
        responder.resolve(nullptr);
    } else if (name == "emit" || name == "emit_to") {
        // `args` is const, so indexing an absent key would be undefined; the `contains` test must
        // come first.
        Json payload = args.contains("payload") ? args["payload"] : Json(nullptr);
        answer(responder, m_app.emit(caller.webview_label, *event, std::move(payload)));
    } else {
        responder.reject("plugin:event|" + name + " not found");
    }
}

void PageIpc::handle_window_command(Caller const& caller, std::string const& name, Json const& args,
                                    Responder const& responder)
{
    // The page names its own window; granted commands act on "main" only.
    auto target = text_arg(args, "label").value_or(caller.webview_label);
    // A missing or non-text label has already become the caller's own, so only an explicit other
    // label is refused, whether or not such a window exists.
    if (target != caller.webview_label) {
        responder.reject("plugin:window|" + name + " not allowed on window " + target);
        return;
    }
    auto window = m_app.get_window(target);
    if (!window) {
        responder.reject("window not found");
        return;
    }
    if (name == "minimize") {
        answer(responder, window->minimize());
    } else if (name == "close") {
        answer(responder, window->close());
    } else if (name == "start_dragging") {
        answer(responder, window->start_dragging());
    } else if (name == "start_resize_dragging") {
        // A missing value becomes "", which matches no direction and so ends in the same rejection
        // as a misspelt one.
        auto direction = resize_direction(text_arg(args, "value").value_or(""));
        if (!direction) {
            responder.reject("invalid args `value` for command start_resize_dragging");
            return;
        }
        answer(responder, window->start_resize_dragging(*direction));
    } else if (name == "is_maximized") {
        auto maximized = window->is_maximized();
        maximized ? responder.resolve(*maximized) : responder.reject(maximized.error().message);
    } else if (name == "toggle_maximize") {
        // The state is read first; if that fails, the window is left as it was.
        auto maximized = window->is_maximized();
        if (!maximized) {
            responder.reject(maximized.error().message);
            return;
        }
        answer(responder, *maximized ? window->unmaximize() : window->maximize());
    } else {
        responder.reject("plugin:window|" + name + " not found");
    }
}

// The id counter keeps running, so an id left over from the old document cannot match a listener
// of the new one.
void PageIpc::forget_listeners(std::string const& label)
{
    std::lock_guard lock(m_mutex);
    m_listeners.erase(label);
}

// Returns a copy made under the lock, so the caller can walk it while pages add or remove
// listeners.
std::vector<PageListener> PageIpc::listeners(std::string const& label, std::string const& event) const
{
    std::lock_guard lock(m_mutex);
    auto view = m_listeners.find(label);
    if (view == m_listeners.end()) {
        return {};
    }
    auto list = view->second.find(event);
    return list == view->second.end() ? std::vector<PageListener>{} : list->second;
}

} // namespace tessoric::framework
