// Real time, real processes: the supervisor with its system environment against
// the stand-in service.

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdlib>
#include <sstream>

#include <nlohmann/json.hpp>

#include "lifecycle/supervisor.h"
#include "support/standin_service.h"

using namespace tessoric;
using testing::HasSubstr;

namespace {

struct StandinRun {
    test::StandinService standin;
    std::vector<ServiceEvent> events;

    explicit StandinRun(nlohmann::json const& faults) : standin(faults)
    {
        // A proxy that would swallow every request: the supervisor must not use it.
        setenv("http_proxy", "http://127.0.0.1:9", 1);
        setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
    }

    ~StandinRun()
    {
        // The environment belongs to the whole test process, so the dead proxy would otherwise
        // reach later tests.
        for (char const* name : {"http_proxy", "HTTP_PROXY"})
            unsetenv(name);
    }

    // The log holds one JSON object per line and launch. A malformed line makes parse throw, which
    // fails the test.
    std::vector<nlohmann::json> launches()
    {
        std::vector<nlohmann::json> out;
        std::istringstream lines(test::read_text(standin.root / "logs/launches.jsonl"));
        for (std::string line; std::getline(lines, line);)
            out.push_back(nlohmann::json::parse(line));
        return out;
    }

    // The callback gets each event with a sender for commands; the tests here use it to send Stop,
    // which lets the run end.
    void run(std::function<void(ServiceEvent const&, Sender<SupervisorCommand>&)> const& react)
    {
        // Assigned only when supervise returns, so the callback must look at its own argument and
        // not at events.
        events = standin.supervise(react);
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
    // Exactly two events: an end the test asked for brings neither Ended nor Notice before
    // Finished.
    ASSERT_EQ(run.events.size(), 2u);
    auto const* connected = std::get_if<ServiceEvent::Connected>(&run.events[0].value);
    ASSERT_NE(connected, nullptr);
    EXPECT_EQ(connected->mode, ServiceMode::Owned);
    auto const* finished = std::get_if<ServiceEvent::Finished>(&run.events[1].value);
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(finished->exit_code, 0);

    auto launches = run.launches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0]["cwd"], run.standin.context.workspace.string());
    // Goes together with --parent-stdin below: the child's input has to be a pipe whose closing it
    // can notice.
    EXPECT_EQ(launches[0]["stdin"], "pipe");
    auto const argv = launches[0]["argv"];
    ASSERT_EQ(argv.size(), 16u); // the script itself, then the fifteen words
    EXPECT_EQ(argv[1], "--workspace");
    EXPECT_EQ(argv[11], "--ready-file");
    // The hex part is not known in advance, so only its form is checked: 32 lowercase digits,
    // enough for 16 bytes.
    EXPECT_THAT(argv[12].get<std::string>(),
                testing::MatchesRegex(run.standin.context.private_state.string() + "/web-ready-desktop-[0-9a-f]{32}\\.json"));
    EXPECT_EQ(argv[13], "--parent-stdin");
}

TEST(SupervisorWithStandin, ExitBeforeReadyKeepsTheExitCodeInTheMessage)
{
    StandinRun run(nlohmann::json{{"exit_before_ready", {{"code", 3}}}});
    // Stops at the first notice, so the run does not go on to further events after the failed
    // launch.
    run.run([](ServiceEvent const& e, Sender<SupervisorCommand>& tx) {
        if (std::holds_alternative<ServiceEvent::Notice>(e.value))
            tx.send({SupervisorCommand::Stop{}});
    });
    ASSERT_EQ(run.events.size(), 2u);
    auto const* notice = std::get_if<ServiceEvent::Notice>(&run.events[0].value);
    ASSERT_NE(notice, nullptr);
    // The real process ends with raw wait status 768; the message must show the decoded 3.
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
    // Being the very first event, Connected also shows that the two stalled replies raised no
    // notice on the way.
    EXPECT_TRUE(std::holds_alternative<ServiceEvent::Connected>(run.events[0].value));
    std::string const requests = test::read_text(run.standin.root / "logs/requests.jsonl");
    std::size_t status_requests = 0;
    // Counts matches in the raw log text. Stepping on by one character leaves the match just
    // found, so the next search cannot return it again.
    for (std::size_t at = 0; (at = requests.find("\"path\": \"/api/v1/service\"", at)) != std::string::npos; ++at)
        ++status_requests;
    // Two stalled replies and one good one make three; more are allowed, since the path may be
    // asked for again after connecting.
    EXPECT_GE(status_requests, 3u);
}
