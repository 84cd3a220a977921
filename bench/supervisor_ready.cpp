// How long after the launched service writes its ready file the supervisor
// delivers Connected: the real supervisor, posix_spawn and the stand-in service,
// median over 50 launches. Target: at most 50 ms.
//
//   ninja -C build bench_supervisor_ready && build/bench/bench_supervisor_ready [launches]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include <unistd.h>

#include "lifecycle/supervisor.h"

using namespace tessoric;
namespace fs = std::filesystem;

namespace {

// The system environment, remembering the ready file each launch is told about.
class RecordingEnvironment final : public SupervisorEnvironment, public ProcessSpawner {
public:
    // Set by spawn on each launch and read by the Connected callback in main, which needs the path
    // to look up the file's time.
    fs::path last_ready_file;

    Clock& clock() override { return base().clock(); }
    // Returning this object instead of the system's spawner is what routes each launch through
    // spawn below. The other overrides hand their arguments straight to the system environment, so
    // the supervisor's real behaviour is what gets timed.
    ProcessSpawner& spawner() override { return *this; }
    std::expected<void, IoError> fill_random(std::span<unsigned char> out) override { return base().fill_random(out); }
    std::string child_path() override { return base().child_path(); }
    std::expected<std::unique_ptr<ChildProcess>, IoError> spawn(SpawnRequest const& request) override
    {
        // Index 11 is the value after --ready-file when the arguments come as in launch_owned of
        // bench/shutdown_budget.cpp: five option and value pairs fill 0 to 9, and the option
        // itself is 10. A change to the supervisor's argument order must be followed here. A
        // shorter list makes at() throw.
        last_ready_file = request.arguments.at(11);
        return base().spawner().spawn(request);
    }
    ReadyRead read_ready_file(fs::path const& path, WorkspaceContext const& context) override
    {
        return base().read_ready_file(path, context);
    }
    StatusProbe fetch_service_status(ServiceEndpoint const& e, WorkspaceContext const& c, Duration b) override
    {
        return base().fetch_service_status(e, c, b);
    }
    std::expected<bool, std::string> probe_service_identity(ServiceEndpoint const& e, WorkspaceContext const& c,
                                                            Duration b) override
    {
        return base().probe_service_identity(e, c, b);
    }
    DiscoveryResult discover_service(WorkspaceContext const& c) override { return base().discover_service(c); }
    std::expected<WebVersionMatch, std::string> check_web_version(ServiceEndpoint const& e, fs::path const& i,
                                                                  Duration b) override
    {
        return base().check_web_version(e, i, b);
    }
    bool shutdown_owned_service(ServiceEndpoint const& e, ChildProcess& child, WorkspaceContext const& c) override
    {
        return base().shutdown_owned_service(e, child, c);
    }
    bool wait_child_until(ChildProcess& child, Instant deadline) override
    {
        return base().wait_child_until(child, deadline);
    }
    bool wait_child_exit(ChildProcess& child, Instant deadline, std::atomic<bool> const& stop,
                         std::function<void(std::string, std::string)> const& notice) override
    {
        return base().wait_child_exit(child, deadline, stop, notice);
    }
    bool lifecycle_has_listener_closed(WorkspaceContext const& c, std::string_view id) override
    {
        return base().lifecycle_has_listener_closed(c, id);
    }
    bool lifecycle_has_finish_accepted(WorkspaceContext const& c, std::string_view id) override
    {
        return base().lifecycle_has_finish_accepted(c, id);
    }

private:
    // The environment is reached by reference through this one function, so the class owns no part
    // of it.
    static SupervisorEnvironment& base() { return system_supervisor_environment(); }
};

} // namespace

int main(int argc, char** argv)
{
    // A count of zero, a negative one or text that is not a number becomes one launch.
    int const launches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    fs::path const source = TESSORIC_SOURCE_DIR;
    fs::path const root = fs::temp_directory_path() / ("tessoric-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "workspace");
    fs::create_directories(root / "state");
    fs::create_directories(root / "web");
    std::ofstream(root / "web/index.html") << "<!doctype html><title>Tessoric</title>\n";
    ::setenv("TESSORIC_STANDIN_SOURCE", (source / "tests/standin").c_str(), 1);

    WorkspaceContext context;
    // The directories were created above because canonical fails on a missing path.
    context.workspace = fs::canonical(root / "workspace");
    context.private_state = fs::canonical(root / "state");
    context.project_id = "bench";
    context.agent_config_root = root / "agents";
    ServiceFilesResult const files = ServiceFiles{source / "tests/standin/tessoric_web.py", root / "web"};

    // One environment serves all launches; the path it remembers is replaced at each spawn.
    RecordingEnvironment environment;
    std::vector<double> delays_ms;
    for (int i = 0; i < launches; ++i) {
        // Channel and stop flag are new for each launch, so a Stop left unread by one launch
        // cannot end the next.
        auto [tx, rx] = make_channel<SupervisorCommand>();
        std::atomic<bool> stop{false};
        // Takes what the supervisor writes to this stream, which keeps it out of the printed
        // figures; it is dropped after each launch.
        std::ostringstream smoke;
        // The callback does the measuring and then ends the launch: its Stop goes into the channel
        // whose receiving end the supervisor was given. Events other than Connected are passed
        // over, so a launch that does not connect adds no delay.
        supervise_service(context, files, rx, stop,
                          [&](ServiceEvent const& event) {
                              if (!std::holds_alternative<ServiceEvent::Connected>(event.value))
                                  return;
                              // The file system's own clock is used because the file's write time
                              // is on it; a steady_clock time could not be subtracted from it. The
                              // time is taken before the file is looked up, so the lookup is not
                              // counted. A file written at 100.0 ms and an event delivered at
                              // 112.5 ms give 12.5 ms.
                              auto const delivered = fs::file_time_type::clock::now();
                              // This overload throws if the file is gone, so it relies on the
                              // ready file still being there when Connected arrives.
                              auto const written = fs::last_write_time(environment.last_ready_file);
                              delays_ms.push_back(
                                  std::chrono::duration<double, std::milli>(delivered - written).count());
                              // Sent after the delay is stored, so stopping the service has no
                              // part in the figure.
                              tx.send({SupervisorCommand::Stop{}});
                          },
                          environment, smoke);
    }
    fs::remove_all(root);

    // Besides reporting the failure, this guards the lines below: the middle, front and back of an
    // empty vector do not exist.
    if (delays_ms.empty()) {
        std::cout << "supervisor ready→Connected: no launch connected\n";
        return 1;
    }
    std::sort(delays_ms.begin(), delays_ms.end());
    // For 50 delays this is index 25, the upper of the two middle values. The number printed below
    // is that of the delays, so launches that did not connect show as a smaller count.
    double const median = delays_ms[delays_ms.size() / 2];
    std::printf("supervisor ready file written -> Connected: median %.1f ms, min %.1f ms, max %.1f ms "
                "over %zu launches (target <= 50 ms)\n",
                median, delays_ms.front(), delays_ms.back(), delays_ms.size());
    return 0;
}
