// Real time, real processes: the supervisor with its system environment against
// the stand-in service.

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "lifecycle/supervisor.h"
#include "support/temp_dir.h"

using namespace tessoric;
using testing::HasSubstr;

namespace {

std::filesystem::path const standin_script = std::filesystem::path(TESSORIC_SOURCE_DIR) / "tests/standin/tessoric_web.py";

struct StandinRun {
    test::TempDir root;
    WorkspaceContext context;
    ServiceFilesResult files;
    std::vector<ServiceEvent> events;
    std::ostringstream smoke_out;

    explicit StandinRun(nlohmann::json const& faults)
    {
        std::filesystem::create_directories(root / "workspace");
        std::filesystem::create_directories(root / "state");
        std::filesystem::create_directories(root / "logs");
        std::filesystem::create_directories(root / "web");
        test::write_text(root / "web/index.html", "<!doctype html><title>Tessoric</title>\n");
        test::write_text(root / "faults.json", faults.dump());
        context.workspace = std::filesystem::canonical(root / "workspace");
        context.private_state = std::filesystem::canonical(root / "state");
        context.project_id = "p1";
        context.agent_config_root = root / "agents";
        files = ServiceFiles{standin_script, root / "web"};
        setenv("TESSORIC_STANDIN_LOG_DIR", (root / "logs").c_str(), 1);
        setenv("TESSORIC_STANDIN_FAULTS", (root / "faults.json").c_str(), 1);
        setenv("TESSORIC_STANDIN_SOURCE", standin_script.parent_path().c_str(), 1);
        // A proxy that would swallow every request: the supervisor must not use it.
        setenv("http_proxy", "http://127.0.0.1:9", 1);
        setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
    }

    ~StandinRun()
    {
        for (char const* name : {"TESSORIC_STANDIN_LOG_DIR", "TESSORIC_STANDIN_FAULTS", "TESSORIC_STANDIN_SOURCE",
                                 "http_proxy", "HTTP_PROXY"})
            unsetenv(name);
    }

    std::vector<nlohmann::json> launches()
    {
        std::vector<nlohmann::json> out;
        std::istringstream lines(test::read_text(root / "logs/launches.jsonl"));
        for (std::string line; std::getline(lines, line);)
            out.push_back(nlohmann::json::parse(line));
        return out;
    }

    void run(std::function<void(ServiceEvent const&, Sender<SupervisorCommand>&)> react)
    {
        auto [tx, rx] = make_channel<SupervisorCommand>();
        std::atomic<bool> stop{false};
        supervise_service(context, files, rx, stop,
                          [&](ServiceEvent const& e) {
                              events.push_back(e);
                              react(e, tx);
                          },
                          system_supervisor_environment(), smoke_out);
    }
};

} // namespace

TEST(SupervisorWithStandin, ConnectsToTheLaunchedServiceAndEndsItOnStop)
{
    StandinRun run(nlohmann::json::object());
    run.run([](ServiceEvent const& e, Sender<SupervisorCommand>& tx) {
        if (std::holds_alternative<ServiceEvent::Connected>(e.value))
            tx.send({SupervisorCommand::Stop{}});
    });
    ASSERT_EQ(run.events.size(), 2u);
    auto const* connected = std::get_if<ServiceEvent::Connected>(&run.events[0].value);
    ASSERT_NE(connected, nullptr);
    EXPECT_EQ(connected->mode, ServiceMode::Owned);
    auto const* finished = std::get_if<ServiceEvent::Finished>(&run.events[1].value);
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(finished->exit_code, 0);

    auto launches = run.launches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0]["cwd"], run.context.workspace.string());
    EXPECT_EQ(launches[0]["stdin"], "pipe");
    auto const argv = launches[0]["argv"];
    ASSERT_EQ(argv.size(), 16u); // the script itself, then the fifteen words
    EXPECT_EQ(argv[1], "--workspace");
    EXPECT_EQ(argv[11], "--ready-file");
    EXPECT_THAT(argv[12].get<std::string>(),
                testing::MatchesRegex(run.context.private_state.string() + "/web-ready-desktop-[0-9a-f]{32}\\.json"));
    EXPECT_EQ(argv[13], "--parent-stdin");
}

TEST(SupervisorWithStandin, ExitBeforeReadyKeepsTheExitCodeInTheMessage)
{
    StandinRun run(nlohmann::json{{"exit_before_ready", {{"code", 3}}}});
    run.run([](ServiceEvent const& e, Sender<SupervisorCommand>& tx) {
        if (std::holds_alternative<ServiceEvent::Notice>(e.value))
            tx.send({SupervisorCommand::Stop{}});
    });
    ASSERT_EQ(run.events.size(), 2u);
    auto const* notice = std::get_if<ServiceEvent::Notice>(&run.events[0].value);
    ASSERT_NE(notice, nullptr);
    EXPECT_THAT(notice->message, HasSubstr("（退出码 3）"));
    EXPECT_EQ(notice->title, "暂时无法打开工作台");
}

TEST(SupervisorWithStandin, StalledStatusRepliesAreCutByTheirBudget)
{
    // The first two status replies stop in the middle of their body; each poll
    // gives up after its one second and the third one connects.
    StandinRun run(nlohmann::json{{"paths", {{"/api/v1/service", {{"stall_mid_body", true}, {"times", 2}}}}}});
    run.run([](ServiceEvent const& e, Sender<SupervisorCommand>& tx) {
        if (std::holds_alternative<ServiceEvent::Connected>(e.value))
            tx.send({SupervisorCommand::Stop{}});
    });
    ASSERT_FALSE(run.events.empty());
    EXPECT_TRUE(std::holds_alternative<ServiceEvent::Connected>(run.events[0].value));
    std::string const requests = test::read_text(run.root / "logs/requests.jsonl");
    std::size_t status_requests = 0;
    for (std::size_t at = 0; (at = requests.find("\"path\": \"/api/v1/service\"", at)) != std::string::npos; ++at)
        ++status_requests;
    EXPECT_GE(status_requests, 3u);
}
