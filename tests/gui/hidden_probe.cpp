// A window created hidden, as the main window is: its page must run as a
// visible page would (animation frames, visibility), because the page only
// reports itself ready, and so lets the window be revealed, from inside its
// animation frames. Nothing of the window may reach the screen before the
// first show; after it the same view, with its settings, shows the page.
// While hidden the view is not drawn: such a draw waits for the web process,
// and at start-up that held the main loop for half a second.

#include "framework/gtk/gtk_app.h"
#include "framework/gtk/gtk_backend.h"
#include "probe_support.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>
#include <unistd.h>

using namespace tessoric::framework;
using gui_probe::check;
using gui_probe::failures;
using gui_probe::run_capture;

namespace {

char const index_html[] = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><script src="/probe.js" defer></script></head>
<body style="margin:0;background:rgb(30,160,60)"><main><button>probe</button></main></body></html>)HTML";

// Counts a few animation frames, reports, and does it again once shown.
char const probe_js[] = R"JS(
const ipc = window.__TESSORIC_IPC__;
const changes = [];
document.addEventListener("visibilitychange", () => changes.push(document.visibilityState));
const countFrames = (n) => new Promise((resolve) => {
  let frames = 0;
  const tick = () => { frames += 1; if (frames < n) requestAnimationFrame(tick); else resolve(frames); };
  requestAnimationFrame(tick);
});
const snapshot = async (phase) => {
  const atLoad = document.visibilityState;
  const frames = await countFrames(5);
  return { phase, atLoad, frames, visibility: document.visibilityState, changes: changes.slice(),
           width: innerWidth, height: innerHeight };
};
(async () => {
  await ipc.invoke("probe_hidden", await snapshot("hidden"));
  await ipc.invoke("probe_shown", await snapshot("shown"));
})().catch((e) => ipc.invoke("probe_hidden", { error: String(e) }));
)JS";

char const window_title[] = "Tessoric hidden-window probe";

// Whether any X window carrying the probe's title is viewable.
bool title_viewable()
{
    auto tree = run_capture("xwininfo -root -tree 2>/dev/null");
    std::size_t at = 0;
    while ((at = tree.find(window_title, at)) != std::string::npos) {
        auto line_start = tree.rfind('\n', at);
        line_start = line_start == std::string::npos ? 0 : line_start + 1;
        auto id = tree.substr(line_start, tree.find(' ', tree.find_first_not_of(' ', line_start)) - line_start);
        if (run_capture("xwininfo -id " + id + " 2>/dev/null").find("IsViewable") != std::string::npos) {
            return true;
        }
        at += 1;
    }
    return false;
}

bool have_xwininfo() { return std::system("command -v xwininfo >/dev/null 2>&1") == 0; }

} // namespace

int main()
{
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        return gui_probe::skip_probe("no display");
    }
    auto app = tessoric::framework::gtk::create_app();
    if (auto built = app->build(); !built) {
        return gui_probe::skip_probe(built.error().message);
    }
    auto data_dir = std::filesystem::temp_directory_path() / ("tessoric-hidden-probe-" + std::to_string(getpid()));

    std::map<std::string, PageAsset> files = {
        {"/index.html", {"text/html", index_html, true}},
        {"/probe.js", {"text/javascript", probe_js, false}},
    };
    app->set_page_source(PageSource{
        gui_probe::serve_files(std::move(files)),
        "default-src 'none'; script-src 'self' tessoric://localhost; style-src 'unsafe-inline'",
        [](std::string_view) { return false; },
    });

    std::shared_ptr<WebView> first_view;
    int hidden_draws = 0; // main thread
    bool xwininfo = have_xwininfo();
    if (!xwininfo) {
        std::puts("note: no xwininfo; the screen is not checked");
    }
    auto page_checks = [](Json const& r, std::string const& phase) {
        check(!r.contains("error"), phase + ": the page script ran", r.value("error", ""));
        check(r.value("frames", 0) == 5, phase + ": the page's animation frames run", r.dump());
        check(r.value("atLoad", "") == "visible" && r.value("visibility", "") == "visible",
              phase + ": the page counts as visible", r.dump());
        // 800 x 600 at the zoom set before the first show.
        check(r.value("width", 0) == 640 && r.value("height", 0) == 480,
              phase + ": the page has the window's size and zoom", r.dump());
    };

    app->set_command_handler([&](Invocation& call) {
        auto window = app->get_window("main");
        if (call.command == "probe_hidden") {
            // Answered once the window is on screen: the page then looks again.
            auto answer = call.responder;
            page_checks(call.args, "hidden");
            check(!window->is_visible().value_or(true), "hidden: the window reports itself hidden");
            check(window->webview() == first_view, "hidden: the window keeps its web view");
            check(hidden_draws == 0, "hidden: the view is not drawn", std::to_string(hidden_draws) + " draws");
            // The screen is looked at from another thread, so the main loop
            // runs meanwhile.
            std::thread([&app, window, xwininfo, answer] {
                bool viewable = xwininfo && title_viewable();
                (void)app->post([&app, window, viewable, xwininfo, answer] {
                    if (xwininfo) {
                        check(!viewable, "hidden: nothing of the window is on screen");
                    }
                    check(window->show().has_value() && window->is_visible().value_or(false), "the window is shown");
                    std::thread([&app, xwininfo, answer] {
                        bool viewable = false;
                        // The window system maps the window in its own time.
                        for (int i = 0; xwininfo && i < 100 && !viewable; ++i) {
                            viewable = title_viewable();
                            if (!viewable) {
                                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                            }
                        }
                        // Let the page settle in the window, then look at it.
                        std::this_thread::sleep_for(std::chrono::milliseconds(400));
                        std::string green;
                        if (viewable &&
                            std::system("command -v import >/dev/null && command -v convert >/dev/null") == 0) {
                            auto file = std::filesystem::temp_directory_path() /
                                        ("tessoric-hidden-probe-" + std::to_string(getpid()) + ".png");
                            run_capture("import -window root " + file.string() + " 2>&1");
                            green = run_capture("convert " + file.string() +
                                                " -fuzz 5% -fill black +opaque 'rgb(30,160,60)' -fill white -opaque "
                                                "'rgb(30,160,60)' -format '%[fx:mean]' info: 2>/dev/null");
                            std::error_code ignored;
                            std::filesystem::remove(file, ignored);
                        }
                        (void)app->post([viewable, xwininfo, green, answer] {
                            if (xwininfo) {
                                check(viewable, "shown: the window is on screen");
                            }
                            if (!green.empty()) {
                                check(std::atof(green.c_str()) > 0.1, "shown: the page is drawn in the window", green);
                            }
                            auto reply = answer;
                            reply.resolve(nullptr);
                        });
                    }).detach();
                });
            }).detach();
        } else if (call.command == "probe_shown") {
            call.responder.resolve(nullptr);
            page_checks(call.args, "shown");
            // Moving the view into the window may flick the page to hidden
            // and back; it must end visible (checked above).
            std::printf("note: visibility changes on the way to the screen: %s\n",
                        call.args.value("changes", Json::array()).dump().c_str());
            auto view = window->webview();
            check(view == first_view && view->zoom().value_or(0) == 1.25, "shown: the same view with its zoom");
            check(view->url().value_or("") == "tessoric://localhost/index.html", "shown: the page was not reloaded");
            check(window->hide().has_value() && !window->is_visible().value_or(true) && window->show().has_value() &&
                      window->is_visible().value_or(false),
                  "hide and show again");
            check(window->destroy().has_value(), "the window is destroyed");
        } else {
            return false;
        }
        return true;
    });

    app->set_setup([&](App& a) -> Status {
        if (auto warm = a.prewarm_webview(data_dir); !warm) {
            return warm;
        }
        WindowOptions options;
        options.label = "main";
        options.title = window_title;
        options.inner_size = {800, 600};
        options.visible = false;
        options.data_directory = data_dir;
        options.background_color = Color{0x0E, 0x0E, 0x10, 0xFF};
        auto window = a.create_window(options);
        if (!window) {
            return std::unexpected(window.error());
        }
        first_view = (*window)->webview();
        if (auto gtk_view = std::dynamic_pointer_cast<tessoric::framework::gtk::GtkWebViewImpl>(first_view)) {
            g_signal_connect(gtk_view->view(), "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer data) -> gboolean {
                                 ++*static_cast<int*>(data);
                                 return FALSE;
                             }),
                             &hidden_draws);
        }
        return first_view->set_zoom(1.25);
    });

    // A safety net for a page whose frames never come, not a timing check.
    std::thread([&app] {
        std::this_thread::sleep_for(std::chrono::seconds(30));
        (void)app->post([&app] {
            check(false, "the probe finished (a hidden page that runs no animation frames never reports)");
            app->request_exit(1);
        });
    }).detach();

    int code = app->run([](App&, RunEvent const&) {});
    std::error_code ignored;
    std::filesystem::remove_all(data_dir, ignored);
    std::printf("%s\n", failures == 0 && code == 0 ? "PROBE OK" : "PROBE FAILED");
    return failures == 0 && code == 0 ? 0 : 1;
}
