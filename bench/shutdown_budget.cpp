// The shutdown protocol and the look for a running service, timed against the
// stand-in service in real time.
//   orderly shutdown: median over the runs; target well under the 15 s budget
//   discovery of a stale announcement (dead port): target at most 2 s
//   version check of a matching service: target at most 4 s
//   with --kill, one service that ignores the protocol and its standard input:
//   kill at 14.5 s, end by 15 s
//
//   ninja -C build bench_shutdown_budget && build/bench/bench_shutdown_budget [runs] [--kill]

#include "connection/discovery.h"
#include "connection/web_version.h"
#include "lifecycle/shutdown.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace tessoric;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

fs::path const standin_script = fs::path(TESSORIC_SOURCE_DIR) / "tests/standin/tessoric_web.py";

double ms_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The temporary stream is closed at the end of the statement, so the text has left the stream's
// buffer before the next step reads the file or starts a process.
void write(fs::path const& path, std::string const& text) { std::ofstream(path, std::ios::binary) << text; }

// One scenario's directory tree, workspace context and, once spawned, its service process. The
// constructor prepares files and environment, spawn or launch_owned starts the process, and the
// destructor ends it before it deletes the tree. In main each Run lives in its own block or loop
// pass, so two are not alive at once.
struct Run {
    fs::path root;
    WorkspaceContext context;
    std::unique_ptr<ChildProcess> child;

    Run(fs::path base, json const& faults) : root(std::move(base))
    {
        for (auto const* name : {"workspace", "state", "logs", "web"}) {
            fs::create_directories(root / name);
        }
        write(root / "web/index.html", "<!doctype html><title>Tessoric</title>\n");
        write(root / "faults.json", faults.dump());
        // canonical throws for a path that does not exist, so the directories have to be created
        // first.
        context.workspace = fs::canonical(root / "workspace");
        context.private_state = fs::canonical(root / "state");
        context.project_id = "p1";
        context.agent_config_root = root / "agents";
        // These variables belong to the whole process and are overwritten by each new Run. A Run
        // must therefore spawn its service before another Run is constructed, or the service would
        // be set up with the other's logs and faults.
        setenv("TESSORIC_STANDIN_LOG_DIR", (root / "logs").c_str(), 1);
        setenv("TESSORIC_STANDIN_FAULTS", (root / "faults.json").c_str(), 1);
        setenv("TESSORIC_STANDIN_SOURCE", standin_script.parent_path().c_str(), 1);
    }

    // On failure child stays empty, and the destructor then has no process to end.
    bool spawn(std::vector<std::string> arguments)
    {
        char const* path = std::getenv("PATH");
        auto spawned = posix_spawner().spawn(
            SpawnRequest{standin_script, std::move(arguments), context.workspace, path ? path : "/usr/bin:/bin"});
        if (!spawned) {
            return false;
        }
        child = std::move(*spawned);
        return true;
    }

    // Starts a service tied to this process and polls its ready file for the endpoint. Port 0
    // leaves the choice of port to the system, so the address is known just from that file. On a
    // timeout the child is left running for the destructor to end.
    std::optional<ServiceEndpoint> launch_owned()
    {
        auto ready = context.private_state / "web-ready-desktop-bench.json";
        if (!spawn({"--workspace", context.workspace.string(), "--private-state", context.private_state.string(),
                    "--project", "p1", "--web-dir", (root / "web").string(), "--port", "0", "--ready-file",
                    ready.string(), "--parent-stdin", "--agent-config-root", context.agent_config_root.string()})) {
            return std::nullopt;
        }
        // 1000 tries with 10 ms between them wait at least 10 s in all. Every status other than
        // Endpoint counts as not ready yet, including a file that is not there.
        for (int i = 0; i < 1000; ++i) {
            auto read = read_ready_file(ready, context, std::nullopt);
            if (read.status == ReadyStatus::Endpoint) {
                return read.endpoint;
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    ~Run()
    {
        // A service that has already ended, as after a confirmed shutdown, is left alone.
        // Otherwise the kill is followed by up to 100 polls of 10 ms, about 1 s, so that the
        // process is gone before its directories are removed.
        if (child && !child->exit_status()) {
            (void)child->kill();
            for (int i = 0; i < 100 && !child->exit_status(); ++i) {
                (void)child->try_wait();
                std::this_thread::sleep_for(10ms);
            }
        }
        // The overload with an error code is needed here: an exception leaving a destructor ends
        // the program.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// Takes a copy, so sorting leaves the caller's order alone. With an even count it gives the upper
// of the two middle values: for 10 runs, index 5, the sixth smallest. No values give 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 10;
    bool with_kill = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--kill") == 0) {
            with_kill = true;
        } else {
            // atoi gives 0 for text that is not a number, so a mistyped option counts as one run,
            // not none.
            runs = std::max(1, std::atoi(argv[i]));
        }
    }
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/tessoric-bench-XXXXXX";
    fs::path const base = ::mkdtemp(pattern);

    std::vector<double> orderly;
    for (int i = 0; i < runs; ++i) {
        // A new service for each pass, in its own directory. It is started before the clock and
        // cleaned up after it, so neither shows in the figure.
        Run run(base / ("orderly-" + std::to_string(i)), json::object());
        auto endpoint = run.launch_owned();
        if (!endpoint) {
            std::fprintf(stderr, "the stand-in did not become ready\n");
            return 1;
        }
        auto start = std::chrono::steady_clock::now();
        bool confirmed = shutdown_owned_service(*endpoint, *run.child, run.context);
        // The time is kept before the result is looked at, so an unconfirmed shutdown is reported
        // but still counts in the median.
        orderly.push_back(ms_since(start));
        if (!confirmed) {
            std::fprintf(stderr, "an orderly shutdown was not confirmed\n");
        }
    }
    std::printf("orderly shutdown: median %.1f ms over %d runs (budget 15000 ms)\n", median(orderly), runs);

    {
        Run run(base / "stale", json::object());
        // No process is spawned here. The announcement and the ready file it points to agree on
        // service, project and workspace, so what is stale about them is the address, where no
        // service was started.
        auto ready = run.context.private_state / "web-ready-stale.json";
        write(ready, json{{"url", "http://127.0.0.1:9/#token=" + std::string(64, 'a')},
                          {"service_id", "stale-1"},
                          {"project_id", "p1"},
                          {"workspace", run.context.workspace.string()}}
                         .dump());
        write(run.context.private_state / "web-service.json",
              json{{"schema_version", 1},
                   {"service_id", "stale-1"},
                   {"project_id", "p1"},
                   {"workspace", run.context.workspace.string()},
                   {"ready_file", ready.string()}}
                  .dump());
        auto start = std::chrono::steady_clock::now();
        auto found = discover_service(run.context);
        // The result has two levels: the outer one says whether the search itself worked, the
        // inner one whether it found a service. Success with an empty inner value is the expected
        // outcome.
        std::printf("discovery of a stale announcement: %.1f ms, %s (target at most 2000 ms)\n", ms_since(start),
                    found && !*found ? "nothing found" : "unexpected result");
    }

    {
        Run run(base / "version", json::object());
        if (run.spawn({"--standalone", "--state-dir", run.context.private_state.string(), "--workspace",
                       run.context.workspace.string(), "--project-id", "p1", "--web-dir",
                       (run.root / "web").string()})) {
            // The announcement file is the sign that the standalone service is up. The wait, about
            // 10 s at most, ends before the clock starts, so start-up time is not part of the
            // discovery figure.
            auto anchor = run.context.private_state / "web-service.json";
            for (int i = 0; i < 1000 && !fs::exists(anchor); ++i) {
                std::this_thread::sleep_for(10ms);
            }
            auto start = std::chrono::steady_clock::now();
            auto found = discover_service(run.context);
            // Saved now because start is set again for the version check below.
            double const discovery_ms = ms_since(start);
            if (found && *found) {
                start = std::chrono::steady_clock::now();
                // The file compared is the one the constructor wrote, in the directory passed to
                // the service as --web-dir, so a match is expected.
                auto match = check_web_version(**found, run.root / "web/index.html", 4s);
                std::printf("discovery of a live service: %.1f ms; version check: %.1f ms, %s (target at most "
                            "4000 ms)\n",
                            discovery_ms, ms_since(start),
                            match && *match == WebVersionMatch::matched ? "matched" : "not matched");
            }
        }
    }

    if (with_kill) {
        // The faults go into faults.json in the constructor, before the service starts.
        Run run(base / "kill", json{{"stuck_phase", "running"}, {"ignore_stdin_eof", true}, {"ignore_sigterm", true}});
        auto endpoint = run.launch_owned();
        if (endpoint) {
            auto start = std::chrono::steady_clock::now();
            bool confirmed = shutdown_owned_service(*endpoint, *run.child, run.context);
            // kill_sent is asked before the block ends, while the child still exists; the
            // destructor may send a kill of its own later.
            std::printf("unresponsive service: ended after %.1f ms, killed %s, confirmed %s (kill at 14500 ms, "
                        "end by 15000 ms)\n",
                        ms_since(start), run.child->kill_sent() ? "yes" : "no", confirmed ? "yes" : "no");
        }
    }
    std::error_code ignored;
    fs::remove_all(base, ignored);
    return 0;
}
