#pragma once

// The native side of the page's IPC object, shared by both backends: it
// refuses calls from sub-frames, runs the framework's own commands
// ("plugin:event|…", "plugin:window|…") for the pages they are granted to,
// keeps each web view's event listeners, and hands every other command to
// the application's command handler.

#include "framework/framework.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tessoric::framework {

// One listener registered by a page: its callback id in the page and the
// event id the page got back from "plugin:event|listen".
struct PageListener {
    std::uint64_t event_id = 0;
    std::int64_t handler_id = 0;
};

class PageIpc final {
public:
    explicit PageIpc(App& app) : m_app(app) {}

    // Routes one page call. Thread: the main thread.
    void handle(Caller const& caller, std::string const& command, Json const& args, Responder responder);

    // A new document in the web view `label`: its listeners are gone.
    void forget_listeners(std::string const& label);
    // The listeners of `event` in web view `label`, in registration order.
    std::vector<PageListener> listeners(std::string const& label, std::string const& event) const;

private:
    void handle_framework_command(Caller const& caller, std::string const& command, Json const& args,
                                  Responder const& responder);
    void handle_event_command(Caller const& caller, std::string const& name, Json const& args,
                              Responder const& responder);
    void handle_window_command(Caller const& caller, std::string const& name, Json const& args,
                               Responder const& responder);

    App& m_app;
    mutable std::mutex m_mutex;
    std::uint64_t m_next_event_id = 1;
    // label -> event -> listeners
    std::map<std::string, std::map<std::string, std::vector<PageListener>>> m_listeners;
};

// The framework's refusal texts, so tests and the page can tell them apart.
inline constexpr std::string_view sub_frame_refusal = "calls from sub-frames are not allowed";

} // namespace tessoric::framework
