// Figures of the real web view (GTK backend), printed, never asserted:
//   - time from the start of setup to the embedded page's first command,
//     with and without starting the web process early (prewarm), when
//     setup does 300 ms of other work before it builds the window;
//   - the round trip of one page command (invoke -> reply), averaged.
// Needs a display:
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- build/bench/bench_framework_webview

#include "config/app_config.h"
#include "config/asset_table.h"
#include "config/page_source.h"
#include "framework/gtk/gtk_app.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

using namespace tessoric;
using namespace tessoric::framework;
using Clock = std::chrono::steady_clock;

namespace {

// Goes through double with a milli period, so the fraction of a millisecond survives; steady_clock
// keeps a change of the system time out of the figure.
double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The script is loaded from its own path because the policy given with this page is script-src
// 'self', which bars inline scripts.
char const roundtrip_html[] = R"(<!doctype html><html><head><meta charset="utf-8">
<script src="/bench.js"></script></head><body>bench</body></html>)";

// Twenty calls go first, untimed, so that start-up costs stay out of the mean. Each call is
// awaited before the next, so one is in flight at a time and the elapsed time divided by n is a
// latency: 250 ms over 500 calls gives 0.5 ms. The mean is worked out before bench_done is sent,
// so that last call is not in it.
char const roundtrip_js[] = R"JS(
(async () => {
  const ipc = window.__TESSORIC_IPC__;
  for (let i = 0; i < 20; i++) await ipc.invoke("bench_ping", { i });
  const n = 500;
  const start = performance.now();
  for (let i = 0; i < n; i++) await ipc.invoke("bench_ping", { i });
  await ipc.invoke("bench_done", { meanMs: (performance.now() - start) / n, n });
})();
)JS";

int run_mode(std::string const& mode)
{
    auto app = gtk::create_app();
    if (auto built = app->build(); !built) {
        std::printf("skipped: %s\n", built.error().message.c_str());
        return 77;
    }
    // The process id keeps the data directories of the separate mode processes apart.
    auto data_dir = std::filesystem::temp_directory_path() / ("tessoric-bench-" + std::to_string(getpid()));
    bool roundtrip = mode == "roundtrip";
    if (roundtrip) {
        // Every path but /bench.js gets the HTML, so the window's start address does not matter
        // here.
        app->set_page_source(PageSource{
            [](std::string_view path) -> std::optional<PageAsset> {
                if (path == "/bench.js") {
                    return PageAsset{"text/javascript", roundtrip_js, false};
                }
                return PageAsset{"text/html", roundtrip_html, true};
            },
            "default-src 'none'; script-src 'self'", nullptr});
    } else {
        app->set_page_source(config::page_source_for(config::build_app_context(config::embedded_asset_table())));
    }
    // Both times are set in the setup callback and read in the command handler, which hold them by
    // reference; they are declared here so that they outlive the run call.
    Clock::time_point setup_start;
    Clock::time_point window_start;
    bool done = false;
    app->set_command_handler([&](Invocation& call) {
        // The arguments are echoed back for each command, bench_done included. That last one
        // carries the page's own figures, which are printed before the exit is requested.
        if (roundtrip) {
            call.responder.resolve(call.args);
            if (call.command == "bench_done") {
                std::printf("page command round trip: %.3f ms mean over %d calls\n",
                            call.args.value("meanMs", 0.0), call.args.value("n", 0));
                app->request_exit(0);
            }
            return true;
        }
        call.responder.reject("bench");
        // The page may send more commands before the exit takes effect. Each is answered with a
        // rejection, but just the first is timed and printed.
        if (!done) {
            done = true;
            std::printf("%-8s first page command: %.0f ms after setup start, %.0f ms after window creation\n",
                        mode.c_str(), ms_since(setup_start), ms_since(window_start));
            app->request_exit(0);
        }
        return true;
    });
    app->set_setup([&](App& a) -> Status {
        // The clock starts before the prewarm call, so the time that call itself takes counts in
        // the figure after setup start.
        setup_start = Clock::now();
        if (mode == "prewarm") {
            (void)a.prewarm_webview(data_dir);
        }
        if (!roundtrip) {
            // In prewarm mode this pause is the head start that the web process gets; in cold mode
            // it is plain delay. The round trip is timed inside the page, so that mode skips it.
            std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the rest of setup
        }
        WindowOptions options;
        options.label = "main";
        options.visible = true;
        options.data_directory = data_dir;
        window_start = Clock::now();
        auto window = a.create_window(options);
        return window ? Status{} : std::unexpected(window.error());
    });
    int code = app->run([](App&, RunEvent const&) {});
    std::error_code ignored;
    std::filesystem::remove_all(data_dir, ignored);
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        std::puts("skipped: no display");
        return 0;
    }
    if (argc > 1) {
        return run_mode(argv[1]);
    }
    // One process per figure: each web runtime starts from nothing.
    for (char const* mode : {"cold", "prewarm", "cold", "prewarm", "roundtrip"}) {
        // The child writes to the same standard output. Text still in this process's buffer would
        // otherwise appear after the child's lines when the output is a pipe or a file.
        std::fflush(stdout);
        std::string command = std::string(argv[0]) + " " + mode;
        if (std::system(command.c_str()) != 0) {
            std::printf("%s: failed\n", mode);
        }
    }
    return 0;
}
