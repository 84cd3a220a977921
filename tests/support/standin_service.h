/*
 * Builds a temporary directory tree, points environment variables at it and starts a Python script
 * there as a child process. launch_owned and start_standalone both go through spawn and differ in
 * their arguments and in the file they poll for before returning. supervise leaves the launch to
 * the supervisor and does not use `child`. Afterwards requests reads back what was logged. The
 * environment variables belong to the whole test process, so two live instances would overwrite
 * each other's settings.
 */
#pragma once

// The stand-in companion service run for real by a unit test: its own
// workspace, private state, web directory, logs and faults; launched as the
// shell launches its service, or standalone; killed at the end.

#include "base/launch_options.h"
#include "connection/ready_file.h"
#include "lifecycle/process.h"
#include "lifecycle/supervisor.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tessoric::test {

using namespace std::chrono_literals;
using nlohmann::json;

// The path is fixed at build time, so the source tree must still be in place when the tests run.
inline std::filesystem::path const standin_script =
    std::filesystem::path(TESSORIC_SOURCE_DIR) / "tests/standin/tessoric_web.py";
inline std::string const shipped_page = "<!doctype html><title>Tessoric</title>\n";

// `root` is declared first and therefore destroyed last: the destructor body stops the child
// before its directory is removed.
struct StandinService {
    TempDir root;
    WorkspaceContext context;
    std::unique_ptr<ChildProcess> child;

    explicit StandinService(json const& faults = json::object())
    {
        // These must exist before the canonical() calls below, which throw on a missing path.
        for (auto const* name : {"workspace", "state", "logs", "web"}) {
            std::filesystem::create_directories(root / name);
        }
        write_text(root / "web/index.html", shipped_page);
        write_text(root / "faults.json", faults.dump());
        // Symbolic links in the temporary path are resolved here. The agents directory is not
        // created, so its path is only joined.
        context.workspace = std::filesystem::canonical(root / "workspace");
        context.private_state = std::filesystem::canonical(root / "state");
        context.project_id = "p1";
        context.agent_config_root = root / "agents";
        // The final 1 overwrites a value that is already set, so this instance's paths win.
        setenv("TESSORIC_STANDIN_LOG_DIR", (root / "logs").c_str(), 1);
        setenv("TESSORIC_STANDIN_FAULTS", (root / "faults.json").c_str(), 1);
        setenv("TESSORIC_STANDIN_SOURCE", standin_script.parent_path().c_str(), 1);
    }

    ~StandinService()
    {
        // `child` is null when nothing was spawned, and a process whose exit is already recorded
        // needs no kill.
        if (child && !child->exit_status()) {
            (void)child->kill();
            // At most 100 rounds of 10 ms, about one second, so a process that will not go away
            // cannot hang the test run.
            for (int i = 0; i < 100 && !child->exit_status(); ++i) {
                (void)child->try_wait();
                std::this_thread::sleep_for(10ms);
            }
        }
        // Later tests in the same process must not inherit paths into a removed directory.
        for (auto const* name : {"TESSORIC_STANDIN_LOG_DIR", "TESSORIC_STANDIN_FAULTS", "TESSORIC_STANDIN_SOURCE"}) {
            unsetenv(name);
        }
    }

    // Returns nothing because ASSERT_TRUE needs a void function. A failed assertion leaves only
    // this method: the caller carries on and polls until its own limit.
    void spawn(std::vector<std::string> arguments)
    {
        char const* path = std::getenv("PATH");
        auto spawned = posix_spawner().spawn(
            SpawnRequest{standin_script, std::move(arguments), context.workspace, path ? path : "/usr/bin:/bin"});
        ASSERT_TRUE(spawned);
        child = std::move(*spawned);
    }

    // Launched as the shell launches its own service; waits for its endpoint.
    ServiceEndpoint launch_owned()
    {
        auto ready_path = context.private_state / "web-ready-desktop-test.json";
        spawn({"--workspace", context.workspace.string(), "--private-state", context.private_state.string(),
               "--project", "p1", "--web-dir", (root / "web").string(), "--port", "0", "--ready-file",
               ready_path.string(), "--parent-stdin", "--agent-config-root", context.agent_config_root.string()});
        return wait_for_endpoint(ready_path);
    }

    // Any status but Endpoint counts as "not yet" and is read again, for 1000 rounds of 10 ms, so
    // at least ten seconds. On timeout the failure is recorded without stopping the test, which
    // goes on with a default endpoint.
    ServiceEndpoint wait_for_endpoint(std::filesystem::path const& ready_path)
    {
        for (int i = 0; i < 1000; ++i) {
            auto read = read_ready_file(ready_path, context, std::nullopt);
            if (read.status == ReadyStatus::Endpoint) {
                return *read.endpoint;
            }
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << "the stand-in did not become ready";
        return {};
    }

    // Started by hand before the shell, announcing itself in web-service.json.
    void start_standalone()
    {
        spawn({"--standalone", "--state-dir", context.private_state.string(), "--workspace",
               context.workspace.string(), "--project-id", "p1", "--web-dir", (root / "web").string()});
        // The wait is for the file to exist; its contents are not examined.
        auto anchor = context.private_state / "web-service.json";
        for (int i = 0; i < 1000 && !std::filesystem::exists(anchor); ++i) {
            std::this_thread::sleep_for(10ms);
        }
    }

    // Runs the supervisor with its system environment against this stand-in, as
    // the shell does, until it returns; `react` sees each event with the command
    // sender. Every event, in order.
    std::vector<ServiceEvent> supervise(
        std::function<void(ServiceEvent const&, Sender<SupervisorCommand>&)> const& react)
    {
        // `react` gets the sender by reference to this local, so it must not keep it beyond the
        // call. Nothing here sets `stop`, so a test that needs to end the run does so through a
        // command.
        auto [tx, rx] = make_channel<SupervisorCommand>();
        std::atomic<bool> stop{false};
        std::vector<ServiceEvent> events;
        std::ostringstream smoke_out;
        supervise_service(
            context, ServiceFiles{standin_script, root / "web"}, rx, stop,
            [&](ServiceEvent const& event) {
                events.push_back(event);
                react(event, tx);
            },
            system_supervisor_environment(), smoke_out);
        return events;
    }

    // Returns the logged records with this method, in log order. An absent log reads as empty text
    // and gives an empty list, while a malformed line makes json::parse throw.
    std::vector<json> requests(std::string_view method)
    {
        std::vector<json> out;
        std::istringstream lines(read_text(root / "logs/requests.jsonl"));
        for (std::string line; std::getline(lines, line);) {
            auto record = json::parse(line);
            if (record["method"] == method) {
                out.push_back(std::move(record));
            }
        }
        return out;
    }
};

} // namespace tessoric::test
