/*
 * Turns typed shell events into JSON and emits them to the page. The event-specific helpers pair a
 * name with a converted payload and all end in emit_page_event, which checks the web view at the
 * moment of sending. A refused event is dropped without a report, so a caller cannot learn from
 * the call whether it was sent.
 */
#include "ipc/page_events.h"

namespace tessoric {

bool is_app_origin(std::string_view url)
{
    return framework::is_app_origin_url(url);
}

bool may_receive_events(framework::WebView const& webview)
{
    if (webview.label() != "main")
        return false;
    auto url = webview.url();
    return url && is_app_origin(*url);
}

void emit_page_event(framework::App& app, framework::WebView const* webview, std::string_view name,
                     framework::Json payload)
{
    // The null test must stay first, since the next test dereferences the pointer.
    if (!webview || !may_receive_events(*webview) || !framework::is_valid_event_name(name))
        return;
    (void)app.emit(webview->label(), name, std::move(payload));
}

framework::Json to_json(PrefsChangedPayload const& payload)
{
    // A field without a value leaves no key at all, not a null: a payload with only revision 4
    // becomes {"revision":4}, and an empty one {}.
    framework::Json out = framework::Json::object();
    if (payload.always_on_top)
        out["alwaysOnTop"] = *payload.always_on_top;
    if (payload.close_behavior)
        out["closeBehavior"] = std::string(close_behavior_text(*payload.close_behavior));
    if (payload.revision)
        out["revision"] = *payload.revision;
    return out;
}

framework::Json connection_state_payload(ConnectionState const& state)
{
    return connection_state_json(state);
}

void emit_connection_state(framework::App& app, framework::WebView const* webview, ConnectionState const& state)
{
    emit_page_event(app, webview, event_connection, connection_state_payload(state));
}

void emit_close_requested(framework::App& app, framework::WebView const* webview,
                          CloseRequestedPayload const& payload)
{
    emit_page_event(app, webview, event_close_requested, to_json(payload));
}

void emit_close_cancelled(framework::App& app, framework::WebView const* webview,
                          CloseCancelledPayload const& payload)
{
    emit_page_event(app, webview, event_close_cancelled, to_json(payload));
}

void emit_prefs_changed(framework::App& app, framework::WebView const* webview, PrefsChangedPayload const& payload)
{
    emit_page_event(app, webview, event_prefs_changed, to_json(payload));
}

} // namespace tessoric
