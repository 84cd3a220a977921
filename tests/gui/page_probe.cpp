// The real embedded page in a real web view: served from the asset table
// under the application's own origin with its policy. The page's scripts
// must run (module scripts need their exact type under nosniff, the policy
// must admit them) and reach the command handler from the top frame.

#include "config/app_config.h"
#include "config/asset_table.h"
#include "config/page_source.h"
#include "framework/gtk/gtk_app.h"
#include "probe_support.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

using namespace tessoric;
using namespace tessoric::framework;

// The page source, the command handler and the setup step are installed before run(), because the
// page can call in as soon as its window loads. The handler judges the first call and raises
// SIGTERM; main judges the shutdown once run() has returned.
int main()
{
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        return gui_probe::skip_probe("no display");
    }
    auto app = gtk::create_app();
    if (auto built = app->build(); !built) {
        return gui_probe::skip_probe(built.error().message);
    }
    // Installed layout: <prefix>/bin/<program>, resources in <prefix>/share/tessoric.
    auto resources = app->resource_directory();
    auto exe = std::filesystem::read_symlink("/proc/self/exe");
    // For a program at /opt/t/bin/probe the two parent_path() steps give /opt/t, so the directory
    // must be /opt/t/share/tessoric.
    if (!resources || *resources != exe.parent_path().parent_path() / "share" / "tessoric") {
        std::printf("FAIL resource directory: %s\n", resources ? resources->c_str() : resources.error().message.c_str());
        return 1;
    }
    std::puts("ok   the resource directory is <prefix>/share/tessoric");
    // The process id keeps probes that run at the same time out of each other's web data.
    auto data_dir = std::filesystem::temp_directory_path() / ("tessoric-page-probe-" + std::to_string(getpid()));
    app->set_page_source(config::page_source_for(config::build_app_context(config::embedded_asset_table())));

    bool reported = false;
    int failures = 0;
    auto finish = [&](bool ok, std::string const& what) {
        std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
        failures += ok ? 0 : 1;
    };
    app->set_command_handler([&](Invocation& call) {
        std::printf("command %s from %s (%s, top frame %s)\n", call.command.c_str(), call.caller.webview_label.c_str(),
                    call.caller.origin_url.c_str(), call.caller.is_top_frame ? "yes" : "no");
        call.responder.reject("probe");
        // The page may send further commands before the loop ends. Only the first is judged, so
        // the checks and the signal happen once.
        if (!reported) {
            reported = true;
            finish(call.command.starts_with("desktop_"), "the page's script ran and called the shell");
            // The slash after "localhost" is part of the prefix, so a longer host name that merely
            // starts the same way does not match.
            finish(call.caller.is_top_frame && call.caller.webview_label == "main" &&
                       call.caller.origin_url.starts_with("tessoric://localhost/"),
                   "the call came from the top frame of the application's page");
            // The system asks the program to end: a run event, not a sudden death.
            kill(getpid(), SIGTERM);
        }
        return true;
    });
    app->set_setup([&](App& a) -> Status {
        WindowOptions options;
        options.label = "main";
        options.title = "Tessoric page probe";
        options.visible = true;
        options.data_directory = data_dir;
        auto window = a.create_window(options);
        return window ? Status{} : std::unexpected(window.error());
    });
    // A silent page would otherwise leave run() waiting without end. The thread is detached so
    // that a good run need not sit out the 60 seconds.
    std::thread([&app] {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        (void)app->post([&app] {
            // This line does not raise `failures`; the exit code 1 fails the code == 0 check after
            // run().
            std::puts("FAIL the page never called the shell");
            app->request_exit(1);
        });
    }).detach();

    std::vector<std::string> run_events;
    int code = app->run([&](App&, RunEvent const& e) {
        if (e.kind() == RunEvent::Kind::ExitRequested) {
            // The code is added only when the request carries one, so a request with code 1 reads
            // "exit-requested 1" and cannot pass for the bare form expected below.
            run_events.push_back(e.code() ? "exit-requested " + std::to_string(*e.code()) : "exit-requested");
        } else if (e.kind() == RunEvent::Kind::Exit) {
            run_events.push_back("exit");
        }
    });
    // The whole list is compared, so a missing, repeated or reordered event fails too.
    finish(run_events == std::vector<std::string>{"exit-requested", "exit"} && code == 0,
           "SIGTERM arrives as the system's exit request");
    // With an error_code, a failed clean-up neither throws nor changes the result.
    std::error_code ignored;
    std::filesystem::remove_all(data_dir, ignored);
    std::printf("%s\n", failures == 0 ? "PROBE OK" : "PROBE FAILED");
    return failures == 0 ? 0 : 1;
}
