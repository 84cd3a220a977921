// A shown window whose page changes its colours as the workbench's theme
// toggle does: inside a view transition when the engine offers one. The
// shell renders without compositing, where the engine's view transitions
// bring the whole process down; the view must not offer them, and the page
// must change and report as often as it asks.

#include "framework/gtk/gtk_app.h"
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

namespace {

// The script is a separate file because the policy set in main admits no inline script, while the
// style attribute is covered by 'unsafe-inline' in style-src. With defer it runs after parsing, so
// document.body exists by then.
char const index_html[] = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><script src="/probe.js" defer></script></head>
<body style="margin:0;background:rgb(252,252,253)"><main><h1>probe</h1><button>toggle</button></main></body></html>)HTML";

// Odd rounds paint dark and even rounds light: dark, light, dark, so a full run reports flips 3
// and a dark background. The nested requestAnimationFrame resolves one frame after the change
// could first be drawn, so each colour gets its turn on screen. An exception goes out through the
// same probe_done command with an `error` field, so the probe hears of it without waiting for the
// timeout.
char const probe_js[] = R"JS(
const ipc = window.__TESSORIC_IPC__;
const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
(async () => {
  const offered = typeof document.startViewTransition === "function";
  let flips = 0;
  for (let n = 1; n <= 3; n += 1) {
    const apply = () => { document.body.style.background = n % 2 ? "rgb(14,14,16)" : "rgb(252,252,253)"; };
    if (offered) await document.startViewTransition(apply).finished;
    else apply();
    await frame();
    flips += 1;
  }
  await ipc.invoke("probe_done", { offered, flips, background: getComputedStyle(document.body).backgroundColor });
})().catch((e) => ipc.invoke("probe_done", { error: String(e) }));
)JS";

} // namespace

// The page's findings are checked inside the command handler while run() is active; main
// afterwards only combines the failure count with the exit code.
int main()
{
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        std::puts("skipped: no display");
        return 77;
    }
    auto app = tessoric::framework::gtk::create_app();
    if (auto built = app->build(); !built) {
        std::printf("skipped: %s\n", built.error().message.c_str());
        return 77;
    }
    auto data_dir = std::filesystem::temp_directory_path() / ("tessoric-transition-probe-" + std::to_string(getpid()));
    std::map<std::string, PageAsset> files = {
        {"/index.html", {"text/html", index_html, true}},
        {"/probe.js", {"text/javascript", probe_js, false}},
    };
    app->set_page_source(PageSource{
        gui_probe::serve_files(std::move(files)),
        "default-src 'none'; script-src 'self' tessoric://localhost; style-src 'unsafe-inline'",
        [](std::string_view) { return false; },
    });

    app->set_command_handler([&](Invocation& call) {
        // Other commands are left unhandled and do not end the run; only the page's final report
        // does.
        if (call.command != "probe_done") {
            return false;
        }
        call.responder.resolve(nullptr);
        auto const& r = call.args;
        check(!r.contains("error"), "the page script ran", r.value("error", ""));
        // The default is true, so a report without the field fails instead of passing unnoticed.
        check(r.value("offered", true) == false, "the view offers no view transitions", r.dump());
        // The computed style is written with spaces after the commas: the script sets
        // rgb(14,14,16) and reads back "rgb(14, 14, 16)".
        check(r.value("flips", 0) == 3 && r.value("background", "") == "rgb(14, 14, 16)",
              "the page changed its colours three times", r.dump());
        // The exit code is 0 even after a failed check, since `failures` already carries that
        // result.
        app->request_exit(0);
        return true;
    });
    app->set_setup([&](App& a) -> Status {
        WindowOptions options;
        options.label = "main";
        options.title = "Tessoric view-transition probe";
        options.inner_size = {800, 600};
        options.visible = true;
        options.data_directory = data_dir;
        auto window = a.create_window(options);
        return window ? Status{} : std::unexpected(window.error());
    });

    // A safety net for a page that never reports, not a timing check.
    std::thread([&app] {
        // The check is posted to the application instead of being made here, so `failures`, a
        // plain int, is not changed from this sleeping thread.
        std::this_thread::sleep_for(std::chrono::seconds(60));
        (void)app->post([&app] {
            check(false, "the page reported");
            app->request_exit(1);
        });
    }).detach();

    int code = app->run([](App&, RunEvent const&) {});
    std::error_code ignored;
    std::filesystem::remove_all(data_dir, ignored);
    std::printf("%s\n", failures == 0 && code == 0 ? "PROBE OK" : "PROBE FAILED");
    return failures == 0 && code == 0 ? 0 : 1;
}
