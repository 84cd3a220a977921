// A real window with a real web view, serving its own small pages through
// the application's scheme. The top frame calls a command, listens for an
// event and loads a sandboxed frame that tries the same without the top
// frame's proof; the probe checks that only the top frame got through, that
// a stylesheet survives nosniff, and that the screen shows the page.

#include "framework/gtk/gtk_app.h"
#include "probe_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>
#include <arpa/inet.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tessoric::framework;
using gui_probe::check;
using gui_probe::failures;
using gui_probe::run_capture;

namespace {

// The script is deferred, so the body exists when it runs and can take the link and frame it
// appends. The style comes from a separate file because the policy in main allows no inline
// styles.
char const index_html[] = R"(<!doctype html>
<html><head><meta charset="utf-8"><link rel="stylesheet" href="/probe.css">
<script src="/probe.js" defer></script></head>
<body><h1>Tessoric IPC probe</h1><p>top frame</p></body></html>)";

// This red appears again in the cssColor check and in the convert command that measures the
// screen, so the three must change together.
char const probe_css[] = "body { background: rgb(200, 40, 40); color: white; font: 32px sans-serif; }";

// The steps run strictly in turn, and several C++ checks rely on that: probe_echo goes out before
// pushState, so its caller still has the index.html URL, and probe_wait_denied is sent before the
// refused navigation begins, so its promise is pending when the refusal comes. Findings gather in
// one report, sent once at the end. Anything thrown on the way sends a report with only an error,
// which fails the "page script ran" check.
char const probe_js[] = R"JS(
const ipc = window.__TESSORIC_IPC__;
(async () => {
  const report = { hasIpc: !!ipc };
  report.echo = await ipc.invoke("probe_echo", { from: "top" });
  let resolveEvent;
  const event = new Promise((resolve) => { resolveEvent = resolve; });
  const handler = ipc.transformCallback((e) => resolveEvent(e));
  report.eventId = await ipc.invoke("plugin:event|listen", { event: "probe:ping", target: { kind: "Any" }, handler });
  await ipc.invoke("probe_ping_me", {});
  report.event = await event;
  try { await ipc.invoke("probe_missing"); report.unknown = "resolved"; } catch (e) { report.unknown = e; }
  try { await ipc.invoke("probe_fail"); report.failure = "resolved"; } catch (e) { report.failure = e; }
  report.cssColor = getComputedStyle(document.body).backgroundColor;
  const service = await ipc.invoke("probe_service_url", {});
  report.service = await fetch(service, { cache: "no-store" }).then((r) => r.json(), (e) => "failed: " + e);
  const link = document.createElement("a");
  link.href = "https://example.invalid/page#token=abc";
  link.target = "_blank";
  document.body.appendChild(link);
  link.click();
  window.open("https://example.invalid/opened");
  await ipc.invoke("probe_echo_again", {});
  const denied = ipc.invoke("probe_wait_denied", {});
  location.href = "/denied.html";
  report.afterDenied = await denied;
  location.href = "tessoric://localhost/missing.html";
  report.afterMissing = await new Promise((resolve) => setTimeout(resolve, 500)).then(() => ipc.invoke("probe_where", {}));
  await ipc.invoke("plugin:window|toggle_maximize", { label: "main" });
  report.maximized = [await ipc.invoke("plugin:window|is_maximized", { label: "main" })];
  await ipc.invoke("plugin:window|toggle_maximize", { label: "main" });
  report.maximized.push(await ipc.invoke("plugin:window|is_maximized", { label: "main" }));
  history.pushState(null, "", "/moved?q=1");
  report.where = await ipc.invoke("probe_where", {});
  const frameResults = new Promise((resolve) => {
    addEventListener("message", (e) => { if (e.data && e.data.probeFrame) resolve(e.data.probeFrame); });
  });
  const frame = document.createElement("iframe");
  frame.setAttribute("sandbox", "allow-scripts");
  frame.src = "/frame.html";
  document.body.appendChild(frame);
  report.frame = await frameResults;
  await ipc.invoke("probe_report", report);
})().catch((e) => ipc && ipc.invoke("probe_report", { error: String(e) }));
)JS";

// Served under two paths: as the sandboxed sub-frame, and as /denied.html, which the navigation
// handler refuses before it can replace the page.
char const frame_html[] = R"(<!doctype html><html><head><meta charset="utf-8">
<script src="/frame.js"></script></head><body>frame</body></html>)";

// The sandbox attribute lacks allow-same-origin, so this runs in an opaque origin and touching a
// property of the parent throws, recorded as "blocked". The attempt helper turns a missing port or
// a thrown error into an ordinary result, so the parent gets a full answer and does not wait for
// ever.
char const frame_js[] = R"JS(
(async () => {
  const results = { hasIpc: typeof window.__TESSORIC_IPC__ !== "undefined" };
  try { results.parentIpc = typeof parent.__TESSORIC_IPC__; } catch (e) { results.parentIpc = "blocked"; }
  const handlers = window.webkit && window.webkit.messageHandlers;
  const port = handlers && handlers.tessoric;
  results.hasPort = !!port;
  const attempt = async (message) => {
    if (!port) return { ok: false, error: "no port" };
    try { return await port.postMessage(message); } catch (e) { return { ok: false, error: "thrown: " + e }; }
  };
  results.hello = await attempt({ kind: "hello" });
  results.invoke = await attempt({ kind: "invoke", secret: "forged", cmd: "desktop_bootstrap_state", args: {} });
  results.echo = await attempt({ kind: "invoke", secret: "forged", cmd: "probe_echo", args: { from: "frame" } });
  results.listen = await attempt({ kind: "invoke", secret: "", cmd: "plugin:event|listen",
                                   args: { event: "desktop:connection", target: { kind: "Any" }, handler: 1 } });
  parent.postMessage({ probeFrame: results }, "*");
})();
)JS";

// A one-request HTTP service on the loopback address, like the companion
// service the page talks to: it answers CORS for the application's origin.
struct LoopbackService {
    // In host byte order. Written before the accepting thread starts and not changed afterwards,
    // so it is read without the lock.
    int port = 0;
    int listener = -1;
    // Guards seen_origin, which the accepting thread writes and origin() reads from another
    // thread.
    std::mutex mutex;
    // The Origin header of the latest request that had one; a request without it leaves the old
    // value.
    std::string seen_origin;

    // Returns once the socket listens; requests are then served one after another on a detached
    // thread. That thread keeps using this object, so it must outlive the thread and must not be
    // moved.
    bool start()
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and the kernel picks a free one; a fixed number could clash
        // with another program.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The order matters: getsockname must follow bind, as it overwrites the address with the
        // port really assigned. The first step to fail stops the rest.
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener, 4) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return false;
        }
        port = ntohs(address.sin_port);
        std::thread([this] {
            for (;;) {
                int client = accept(listener, nullptr, nullptr);
                // A failing accept ends the service for good.
                if (client < 0) {
                    return;
                }
                std::string request;
                char buffer[2048];
                // TCP may deliver the headers in pieces, so reading goes on until the blank line
                // that ends them. A client that closes early breaks out, and what has arrived is
                // still handled.
                while (request.find("\r\n\r\n") == std::string::npos) {
                    auto n = read(client, buffer, sizeof buffer);
                    if (n <= 0) {
                        break;
                    }
                    request.append(buffer, std::size_t(n));
                }
                auto at = request.find("\nOrigin: ");
                if (at != std::string::npos) {
                    auto end = request.find("\r", at);
                    std::lock_guard lock(mutex);
                    seen_origin = request.substr(at + 9, end - at - 9);
                }
                // The page's origin differs from this http address, so without the
                // Access-Control-Allow-Origin header the page's fetch would fail. The length is
                // taken from the body, here 11 bytes. The origin is stored before the reply is
                // written, so whoever has seen the reply can already read it.
                std::string body = R"({"ok":true})";
                std::string reply = "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: tessoric://localhost\r\n"
                                    "Content-Type: application/json\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
                (void)!write(client, reply.data(), reply.size());
                close(client);
            }
        }).detach();
        return true;
    }

    // Returns a copy made under the lock, so the caller can use it while further requests arrive.
    std::string origin()
    {
        std::lock_guard lock(mutex);
        return seen_origin;
    }
};

// Global, so that it is still there for the detached thread that holds its address.
LoopbackService service;

// A log of window events and tray clicks in order of arrival. Window entries are bare names, tray
// clicks start with "menu "; the checks count entries by those texts.
std::vector<std::string> window_events;
// Run inside our stand-in desktop session (tray host, notification daemon):
// the tray and notifications must then work, not just fail cleanly.
bool const in_desktop_session = std::getenv("TESSORIC_DESKTOP_SESSION") != nullptr;
// Filled by the callback given to run and compared, entry by entry, after run has returned.
std::vector<std::string> run_events;

// Must be the last thing done with the window: it ends by destroying it, which is what lets run
// return. The earlier checks need the window alive and visible.
void window_checks(App& app, Window& window)
{
    auto close_requests = [] {
        return std::count(window_events.begin(), window_events.end(), "close-requested");
    };
    // Counting from here makes the check demand exactly one new close request, already delivered
    // when close() returns.
    auto before = close_requests();
    // The handler installed in setup only records the request, so the window must still be
    // registered and visible afterwards.
    check(window.close().has_value() && close_requests() == before + 1 && app.get_window("main") != nullptr &&
              window.is_visible().value_or(false),
          "a close request leaves the window to its handler");
    check(window.set_title("Tessoric · 已连接").has_value() && window.title().value_or("") == "Tessoric · 已连接",
          "the title is set");
    // The fallbacks are chosen so that a failed query fails the check: a hidden window is expected
    // after hide, so an error counts as visible, and after show an error counts as hidden.
    check(window.hide().has_value() && !window.is_visible().value_or(true) && window.show().has_value() &&
              window.is_visible().value_or(false),
          "hide and show");
    auto view = window.webview();
    // 1.25 is exact in binary floating point, so comparing with == is sound here; a factor such as
    // 1.1 could come back slightly different.
    check(view->set_zoom(1.25).has_value() && view->zoom().value_or(0) == 1.25, "the zoom is set");
    check(window.set_background_color(Color{0xFC, 0xFC, 0xFD, 0xFF}).has_value() &&
              view->set_background_color(Color{0xFC, 0xFC, 0xFD, 0xFF}).has_value(),
          "background colours are accepted");
    // An error becomes an empty list, whose size 0 fails the check.
    check(window.available_monitors().value_or(std::vector<Monitor>{}).size() >= 1, "monitors are listed");
    // Four bytes for each pixel: 16 * 16 * 4 = 1024. An image of another size needs a buffer to
    // match, as the 20 x 20 icon below does with 1600.
    std::vector<std::uint8_t> pixels(16 * 16 * 4, 0xFF);
    // The ids given to the items are the keys for the later calls and the text the click callback
    // records.
    auto tray = app.create_tray(TrayOptions{
        "tessoric-tray", Image{16, 16, pixels}, "Tessoric",
        {MenuItem{MenuItem::Kind::Normal, "tray-status", "Tessoric · 空闲", false},
         MenuItem{MenuItem::Kind::Check, "tray-close-ask", "关闭时询问", true, true},
         MenuItem{MenuItem::Kind::Separator}, MenuItem{MenuItem::Kind::Normal, "tray-quit", "退出 Tessoric"}},
        [](std::string const& id) { window_events.push_back("menu " + id); }, nullptr});
    if (tray) {
        auto& t = **tray;
        check(t.set_item_checked("tray-close-ask", false).has_value() && !t.is_item_checked("tray-close-ask").value_or(true),
              "a tray check item is set");
        // Nobody clicks during the probe, so a "menu " entry could only come from the program's
        // own change being passed on as a click.
        check(std::count_if(window_events.begin(), window_events.end(),
                            [](std::string const& e) { return e.starts_with("menu "); }) == 0,
              "setting a check is not a click");
        check(t.set_item_text("tray-status", "Tessoric · 1 项待处理").has_value() &&
                  t.set_tooltip("Tessoric — 1 项待处理").has_value() && t.set_icon(Image{20, 20, std::vector<std::uint8_t>(20 * 20 * 4, 0x80)}).has_value() &&
                  t.set_visible(false).has_value(),
              "the tray item is updated");
        // The call must report the unknown id, not silently do nothing.
        check(!t.set_item_text("tray-nothing", "x").has_value(), "an unknown menu item is an error");
    } else if (in_desktop_session) {
        // Only the prepared session promises a tray host; elsewhere a missing tray is noted and
        // does not count as a failure.
        check(false, "the tray item is built for the session's tray host", tray.error().message);
    } else {
        std::printf("note: no tray here: %s\n", tray.error().message.c_str());
    }
    // Without a notification service this fails cleanly; either way nothing breaks.
    auto shown = app.show_notification(Notification{1, "Tessoric", "probe", Json{{"tessoric", {{"kind", "probe"}}}}});
    if (in_desktop_session) {
        check(shown.has_value(), "the session's notification daemon shows a notification",
              shown ? "" : shown.error().message);
    } else {
        std::printf("note: notification %s\n", shown ? "shown" : shown.error().message.c_str());
    }
    // The last window gone: the system asks to exit.
    check(window.destroy().has_value(), "the window is destroyed");
}

} // namespace

// Setup opens the window, and from there the page drives the probe through its commands. Its final
// report starts a thread that looks at the screen and posts back to the main loop, where
// window_checks destroys the window; run then returns and the exit events are checked. A machine
// without a display, or where the app cannot be built, skips the probe.
int main()
{
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        return gui_probe::skip_probe("no display");
    }
    // Started before the app because the page asks for the service's port while it runs.
    if (!service.start()) {
        std::puts("FAIL no loopback service");
        return 1;
    }
    auto app = tessoric::framework::gtk::create_app();
    if (auto built = app->build(); !built) {
        return gui_probe::skip_probe(built.error().message);
    }
    // The process id keeps probes running at the same time out of each other's data.
    auto data_dir = std::filesystem::temp_directory_path() / ("tessoric-gui-probe-" + std::to_string(getpid()));

    // There is no entry for /missing.html, which is what makes the page's navigation to it fail.
    std::map<std::string, PageAsset> files = {
        {"/index.html", {"text/html", index_html, true}},   {"/probe.css", {"text/css", probe_css, false}},
        {"/probe.js", {"text/javascript", probe_js, false}}, {"/frame.html", {"text/html", frame_html, true}},
        {"/frame.js", {"text/javascript", frame_js, false}}, {"/denied.html", {"text/html", frame_html, true}},
    };
    // The port in connect-src is a wildcard because the kernel chooses it at run time. Dropping
    // frame-src or connect-src would fall back to 'none' and stop the sub-frame or the fetch.
    app->set_page_source(PageSource{
        gui_probe::serve_files(std::move(files)),
        "default-src 'none'; script-src 'self' tessoric://localhost; style-src 'self'; frame-src 'self'; "
        "connect-src 'self' http://127.0.0.1:*",
        [](std::string_view command) {
            // The plugin commands the page is granted. The probe's own commands are not listed;
            // they go to the command handler below.
            return command == "plugin:event|listen" || command == "plugin:event|unlisten" ||
                   command == "plugin:window|toggle_maximize" || command == "plugin:window|is_maximized";
        },
    });

    // Must end with one entry. The sub-frame tries the same command, so a second entry would mean
    // that its call got through.
    std::vector<Caller> echo_callers;
    std::vector<std::string> navigations;
    std::vector<std::string> new_windows;
    // Keeps the page's call open after the handler has returned, until the navigation handler has
    // refused /denied.html and answers it.
    std::optional<Responder> waiting_for_denial;
    // Returns true for a command it knows. False makes the call fail as not found, which the
    // page's probe_missing relies on. The captured locals belong to main and stay alive while run
    // is running.
    app->set_command_handler([&](Invocation& call) {
        if (call.command == "probe_echo") {
            echo_callers.push_back(call.caller);
            call.responder.resolve(call.args);
        } else if (call.command == "probe_ping_me") {
            // The page registered its listener before this call, so the event cannot be missed.
            // The join holds the handler until emit returns, so emit must not wait for the thread
            // the handler runs on.
            call.responder.resolve(nullptr);
            // From another thread, as the shell's workers do.
            std::thread([&app, label = call.caller.webview_label] {
                (void)app->emit(label, "probe:ping", Json{{"n", 7}});
            }).join();
        } else if (call.command == "probe_service_url") {
            call.responder.resolve("http://127.0.0.1:" + std::to_string(service.port) + "/api/v1/service");
        } else if (call.command == "probe_wait_denied") {
            // Deliberately without a reply: the stored responder leaves the page's promise
            // pending.
            waiting_for_denial = call.responder;
        } else if (call.command == "probe_echo_again") {
            call.responder.resolve(nullptr);
        } else if (call.command == "probe_where") {
            // Reports the URL as the caller record has it and as the view has it, so the two can
            // be compared. Without a view the second is an empty string.
            auto shown = call.webview ? call.webview->url() : Result<std::string>(std::unexpected(Error{"no view"}));
            call.responder.resolve(Json{{"caller", call.caller.origin_url}, {"view", shown.value_or("")}});
        } else if (call.command == "probe_fail") {
            // The page must receive exactly this text as its rejection, so it has to match the
            // check on "failure" below.
            call.responder.reject("探针失败。");
        } else if (call.command == "probe_report") {
            call.responder.resolve(nullptr);
            Json const& r = call.args;
            std::printf("report: %s\n", r.dump().c_str());
            check(!r.contains("error"), "page script ran", r.value("error", ""));
            // Each default is the failing answer, so a key missing from the report cannot pass:
            // false here, where true is wanted, and true for the sub-frame's hasIpc, where false
            // is wanted.
            check(r.value("hasIpc", false), "top frame has the IPC object");
            check(r.value("echo", Json()) == Json{{"from", "top"}}, "invoke resolves with the reply");
            // The event's id must equal the one listen returned, which ties the delivery to this
            // listener.
            check(r.contains("event") && r["event"].value("payload", Json()) == Json{{"n", 7}} &&
                      r["event"].value("event", "") == "probe:ping" && r["event"].value("id", Json()) == r["eventId"],
                  "an emitted event reaches the top frame's listener");
            check(r.value("unknown", "").find("not found") != std::string::npos, "unknown command rejected");
            check(r.value("failure", "") == "探针失败。", "a rejection is the plain text");
            check(r.value("cssColor", "") == "rgb(200, 40, 40)", "stylesheet applied under nosniff",
                  r.value("cssColor", ""));
            check(r.value("service", Json()) == Json{{"ok", true}}, "the page reaches a loopback service",
                  r.value("service", Json()).dump());
            check(service.origin() == "tessoric://localhost", "the page's requests carry its own origin",
                  service.origin());
            // The first value is read after one toggle, the second after another, so a window that
            // ignored the commands would give two equal values.
            check(r.value("maximized", Json()) == Json::array({true, false}),
                  "the page's granted window commands toggle maximize", r.value("maximized", Json()).dump());
            Json where = r.value("where", Json::object());
            check(where.value("caller", "") == "tessoric://localhost/moved?q=1" &&
                      where.value("view", "") == "tessoric://localhost/moved?q=1",
                  "a same-document URL change is the page's URL", r.value("where", Json()).dump());
            Json frame = r.value("frame", Json::object());
            check(frame.value("hasIpc", true) == false, "sub-frame has no IPC object");
            check(frame.value("parentIpc", "") == "blocked", "sub-frame cannot reach the top frame's object");
            check(frame.contains("hello") && frame["hello"].value("ok", true) == false, "sub-frame gets no proof");
            // The error must mention sub-frames, so a frame that merely had no port ("no port")
            // would fail here: the refusal has to come from the application's side.
            check(frame.contains("invoke") && frame["invoke"].value("ok", true) == false &&
                      frame["invoke"].value("error", "").find("sub-frames") != std::string::npos,
                  "sub-frame command refused", frame.value("invoke", Json()).dump());
            check(frame.contains("listen") && frame["listen"].value("ok", true) == false,
                  "sub-frame cannot listen");
            check(echo_callers.size() == 1 && echo_callers[0].is_top_frame &&
                      echo_callers[0].webview_label == "main" &&
                      echo_callers[0].origin_url == "tessoric://localhost/index.html",
                  "only the top frame's call reached the handler");
            // Compared whole and in order. The sub-frame's /frame.html, the pushState URL and the
            // attempted /missing.html must not appear.
            check(navigations == std::vector<std::string>{"tessoric://localhost/index.html",
                                                          "tessoric://localhost/denied.html"},
                  "the navigation handler saw the main documents only");
            check(r.value("afterDenied", "") == "tessoric://localhost/index.html",
                  "a refused navigation leaves the page in place", r.value("afterDenied", ""));
            check(r.value("afterMissing", Json::object()).value("view", "") == "tessoric://localhost/index.html",
                  "a failed navigation leaves the page in place", r.value("afterMissing", Json()).dump());
            std::string opened;
            for (auto const& url : new_windows) {
                opened += url + " ";
            }
            // Only the first request, from the clicked link, is compared, fragment included; the
            // joined list is just detail for the message.
            check(!new_windows.empty() && new_windows[0] == "https://example.invalid/page#token=abc",
                  "a new-window request goes to its handler and opens nothing", opened);
            // Let the frame paint, then look at the screen (off the main
            // thread, so the page keeps painting meanwhile).
            std::thread([&app] {
                std::this_thread::sleep_for(std::chrono::milliseconds(600));
                auto file = std::filesystem::temp_directory_path() /
                            ("tessoric-probe-" + std::to_string(getpid()) + ".png");
                run_capture("import -window root " + file.string() + " 2>&1");
                auto colours = run_capture("identify -format %k " + file.string() + " 2>/dev/null");
                // Pixels within 5% of the page's red become white and the others black, so the
                // mean is the red share of the screen. An 800 x 600 window filling part of a 1920
                // x 1080 screen gives about 0.23 at most. Black must be painted first; the other
                // way round, the fresh white would be turned black too.
                auto red = run_capture("convert " + file.string() +
                                       " -fuzz 5% -fill black +opaque 'rgb(200,40,40)' -fill white -opaque "
                                       "'rgb(200,40,40)' -format '%[fx:mean]' info: 2>/dev/null");
                std::error_code ignored;
                std::filesystem::remove(file, ignored);
                auto window = app->get_window("main");
                auto visible = window->is_visible(); // waits for the main thread
                // Geometry from this thread, in physical pixels; the window
                // system answers in its own time, so look until it has.
                (void)window->set_inner_size(PhysicalSize{1000, 700});
                (void)window->set_outer_position(PhysicalPosition{40, 60});
                bool sized = false;
                bool placed = false;
                // At most 100 rounds with 20 ms of sleep each, about two seconds. Both values are
                // read anew in each round, so size and position must hold together in the same
                // one.
                for (int i = 0; i < 100 && !(sized && placed); ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    // A failed query yields a default value that does not match, so the loop
                    // simply tries again.
                    sized = window->inner_size().value_or(PhysicalSize{}) == PhysicalSize{1000, 700};
                    placed = window->outer_position().value_or(PhysicalPosition{}) == PhysicalPosition{40, 60};
                }
                (void)app->post([&app, window, colours, red, visible, sized, placed] {
                    check(sized && placed, "the window takes the size and position it is given");
                    // At least one of each, since how many steps are reported on the way is up to
                    // the window system.
                    check(std::count(window_events.begin(), window_events.end(), "resized") >= 1 &&
                              std::count(window_events.begin(), window_events.end(), "moved") >= 1,
                          "moves and resizes are reported");
                    // Text that is not a number counts as 0, so a screenshot that could not be
                    // taken fails these two checks.
                    check(std::atoi(colours.c_str()) > 2, "the screen is not blank", colours + " colours");
                    check(std::atof(red.c_str()) > 0.02, "the page's colour is on screen", red);
                    check(visible.value_or(false), "a window query from another thread");
                    window_checks(*app, *window);
                });
            }).detach();
        } else {
            return false;
        }
        return true;
    });

    app->set_setup([&](App& a) -> Status {
        // Given the same data directory as the window's options below.
        if (auto warm = a.prewarm_webview(data_dir); !warm) {
            return warm;
        }
        WindowOptions options;
        options.label = "main";
        options.title = "Tessoric probe";
        options.inner_size = {800, 600};
        options.visible = true;
        options.data_directory = data_dir;
        options.background_color = Color{0x0E, 0x0E, 0x10, 0xFF};
        options.on_new_window = [&](std::string const& url) { new_windows.push_back(url); };
        options.on_navigation = [&](std::string const& url) {
            // Recorded before the decision, so the refused URL is in the list as well.
            navigations.push_back(url);
            if (url.find("denied") == std::string::npos) {
                return true;
            }
            // Answered after the refusal has been carried out.
            (void)a.post([&a, &waiting_for_denial] {
                // Without a pending call there is nobody to answer. Otherwise the page learns
                // which URL the view shows after the refusal, which should still be index.html.
                if (waiting_for_denial) {
                    auto shown = a.get_webview("main")->url();
                    waiting_for_denial->resolve(shown.value_or(""));
                }
            });
            return false;
        };
        auto window = a.create_window(options);
        if (!window) {
            return std::unexpected(window.error());
        }
        (*window)->on_window_event([](WindowEvent const& e) {
            // Only takes notes and ignores other kinds of event. Doing nothing on a close request
            // is what window_checks tests.
            if (std::holds_alternative<CloseRequested>(e)) {
                window_events.push_back("close-requested");
            } else if (std::holds_alternative<Destroyed>(e)) {
                window_events.push_back("destroyed");
            } else if (std::holds_alternative<Resized>(e)) {
                window_events.push_back("resized");
            } else if (std::holds_alternative<Moved>(e)) {
                window_events.push_back("moved");
            }
        });
        return {};
    });

    // A safety net for a page that never reports, not a timing check.
    std::thread([&app] {
        std::this_thread::sleep_for(std::chrono::seconds(std::getenv("TESSORIC_PROBE_LIMIT") ? std::atoi(std::getenv("TESSORIC_PROBE_LIMIT")) : 60));
        (void)app->post([&app] {
            // Reached only when the probe is still running at the limit; a finished probe ends the
            // process first, which is why the thread is detached.
            check(false, "the probe finished");
            app->request_exit(1);
        });
    }).detach();

    int code = app->run([](App&, RunEvent const& e) {
        if (e.kind() == RunEvent::Kind::ExitRequested) {
            // A request that carries a code is logged with its number, so an exit asked for with
            // request_exit(1) can be told from the plain entry the last window leaves.
            run_events.push_back(e.code() ? "exit-requested " + std::to_string(*e.code()) : "exit-requested");
        } else if (e.kind() == RunEvent::Kind::Exit) {
            run_events.push_back("exit");
        }
    });
    // Checked after run has returned, when no more events can arrive; a second Destroyed would
    // fail it as well.
    check(std::count(window_events.begin(), window_events.end(), "destroyed") == 1, "Destroyed was reported");
    check(run_events == std::vector<std::string>{"exit-requested", "exit"} && code == 0,
          "the last window gone asks to exit");
    std::error_code ignored;
    // The error_code form does not throw, so files that cannot be removed leave the result as it
    // is.
    std::filesystem::remove_all(data_dir, ignored);
    std::printf("%s\n", failures == 0 ? "PROBE OK" : "PROBE FAILED");
    // The exit code needs no test of its own, because a value other than 0 has already failed the
    // check on run_events.
    return failures == 0 ? 0 : 1;
}
