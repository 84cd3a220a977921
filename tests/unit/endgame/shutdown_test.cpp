/*
 * Runs two ways of ending a child, shutdown_owned_service and wait_child_exit, on a manual clock
 * with a fake child, so limits of many seconds can be checked to the millisecond. In the shutdown
 * tests a ScriptedService answers status requests from its fields, and its on_post hook changes
 * those fields or schedules the child's exit, which moves the next poll on. The outcome is read
 * from the return value, the requests sent, the time of a kill and desktop-last-exit.json. The
 * wait tests need no service and watch the notices instead.
 */
#include "lifecycle/shutdown.h"

#include "fakes.h"
#include "support/case_names.h"

#include <gtest/gtest.h>

namespace tessoric {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeChild;
using test::FakeTransport;

// A service that moves through the shutdown phases as the shell asks.
struct ScriptedService {
    test::TestWorkspace& ws;
    std::string phase = "running";
    json shutdown = nullptr;
    json projects = json::array({{{"project_id", "proj"}}});
    bool reachable = true;
    std::function<void(HttpRequest const&)> on_post;

    // Built anew for each request, so a change made by on_post shows in the next status reply.
    json status() const
    {
        return {{"service_id", "svc-1"}, {"project_id", "proj"}, {"workspace", ws.context.workspace.string()},
                {"version", "v7"},       {"phase", phase},       {"projects", projects},
                {"shutdown", shutdown}};
    }

    FakeTransport::Route route()
    {
        // The lambda keeps a pointer to this object, so the service must stay at its address for
        // as long as the transport uses the route.
        return [this](HttpRequest const& request) -> std::expected<HttpReply, HttpError> {
            // Checked before on_post runs, so a hook that sets reachable to false still gets its
            // own POST answered; the next request is the first to fail.
            if (!reachable) {
                return test::unreachable();
            }
            if (request.method == "POST") {
                if (on_post) {
                    on_post(request);
                }
                return test::json_reply(json::object());
            }
            return test::json_reply(status());
        };
    }
};

// Members are built in the order written: the service needs the workspace, and the transport takes
// both the clock and the service's route.
struct ShutdownFixture : ::testing::Test {
    test::TestWorkspace ws;
    ManualClock clock;
    ScriptedService service{ws};
    FakeTransport http{clock, service.route()};
    FakeChild child{clock};
    Instant start = clock.now();

    bool run(EntropySource entropy = system_entropy())
    {
        return shutdown_owned_service(test::test_endpoint(), child, ws.context,
                                      LifecycleServices{clock, http, std::move(entropy)});
    }
    std::filesystem::path record_path() const { return ws.context.private_state / "desktop-last-exit.json"; }
    json record() const { return json::parse(test::read_text(record_path())); }
};

TEST_F(ShutdownFixture, OrderlyWalkThroughThePhasesSendsExactBodies)
{
    service.on_post = [&](HttpRequest const& request) {
        if (request.url.ends_with("/api/v1/service/shutdown")) {
            // The service names its own command, cmd_7, and the finish path must use that name,
            // not the random one sent in the first POST.
            service.phase = "ready_to_exit";
            service.shutdown = {{"command_id", "cmd_7"}, {"projects", json::array()}};
        } else {
            service.phase = "exiting";
            child.exit_at(clock.now() + 250ms, 0);
        }
    };
    ASSERT_TRUE(run());
    EXPECT_FALSE(std::filesystem::exists(record_path()));
    EXPECT_FALSE(child.kill_sent());

    auto lines = http.lines();
    // The child ends 250 ms after the finish request, so more status polls may follow; only the
    // first four requests are fixed.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "GET /api/v1/service");
    EXPECT_EQ(lines[1], "POST /api/v1/service/shutdown");
    EXPECT_EQ(lines[2], "GET /api/v1/service");
    EXPECT_EQ(lines[3], "POST /api/v1/service/shutdown/cmd_7/finish");
    auto shutdown_body = json::parse(http.requests[1].body);
    EXPECT_EQ(shutdown_body["command_id"].get<std::string>().size(), 32u);
    EXPECT_EQ(http.requests[1].body.substr(http.requests[1].body.find(",\"expected_version\"")),
              R"(,"expected_version":"v7","project_ids":["proj"],"service_id":"svc-1"})");
    EXPECT_EQ(http.requests[3].body, R"({"acknowledge_unconfirmed":false,"service_id":"svc-1"})");
    for (auto const& request : http.requests) {
        EXPECT_LE(request.budget, 1s);
    }
}

TEST_F(ShutdownFixture, ExitWithStatusZeroWhileAskingEndsAtOnce)
{
    service.on_post = [&](HttpRequest const&) { child.exit_at(clock.now(), 0); };
    ASSERT_TRUE(run());
    EXPECT_EQ(http.lines(), (std::vector<std::string>{"GET /api/v1/service", "POST /api/v1/service/shutdown"}));
    EXPECT_LT(clock.now() - start, 1s);
    EXPECT_FALSE(std::filesystem::exists(record_path()));
}

TEST_F(ShutdownFixture, NeedsAttentionRecordsOnlyUnconfirmedEntriesEvenAfterCleanExit)
{
    service.phase = "needs_attention";
    service.shutdown = {{"command_id", "c"},
                        {"projects", json::parse(R"([
                            {"project_id": "p1", "conversation_id": "c1", "error_code": "e1",
                             "closure": "confirmed", "paused": true},
                            {"project_id": "p2", "conversation_id": "c2"}])")}};
    // The child ends with status 0 once its input is closed, and the result is still false: an
    // unconfirmed entry outweighs a clean exit. p1 is confirmed and paused, so it stays out of the
    // record.
    child.exit_on_stdin_close = 0;
    EXPECT_FALSE(run());
    EXPECT_EQ(test::read_text(record_path()),
              "{\n  \"forced\": false,\n"
              "  \"message\": \"桌面拥有的服务未完整确认正常退出；请重新打开后核对中断任务。\",\n"
              "  \"service_id\": \"svc-1\",\n"
              "  \"unconfirmed\": [\n    {\n      \"conversation_id\": \"c2\",\n"
              "      \"error_code\": null,\n      \"project_id\": \"p2\"\n    }\n  ]\n}");
}

TEST_F(ShutdownFixture, SilentServiceIsKilledAtFourteenAndAHalfSeconds)
{
    service.reachable = false;
    EXPECT_FALSE(run());
    ASSERT_TRUE(child.killed_at);
    // The whole shutdown has to fit in 15 s, and the kill comes 500 ms before that, which leaves
    // room for the child to end. No status was ever received, so the unconfirmed list is empty.
    EXPECT_EQ(*child.killed_at - start, 14500ms);
    EXPECT_EQ(child.stdin_closes, 1);
    EXPECT_LE(clock.now() - start, 15s);
    EXPECT_EQ(record()["forced"], true);
    EXPECT_EQ(record()["unconfirmed"], json::array());
}

TEST_F(ShutdownFixture, ServiceStuckInRunningIsAskedForTwelveSecondsThenKilled)
{
    // No on_post is set, so each POST is accepted but the phase never changes. Asking ends at 12 s
    // and the kill comes at 14.5 s, which leaves 2.5 s for the child to end by itself.
    EXPECT_FALSE(run());
    ASSERT_GT(http.requests.size(), 40u);
    // Polled every 100 ms plus the requests; asking stops at the 12 s mark and
    // no status request's budget reaches past it.
    for (std::size_t i = 0; i < http.requests.size(); ++i) {
        EXPECT_LT(http.sent_at[i], start + 12s);
        if (http.requests[i].method == "GET") {
            EXPECT_LE(http.sent_at[i] + http.requests[i].budget, start + 12s);
        }
    }
    EXPECT_GT(http.sent_at.back() - start, 11800ms);
    EXPECT_LE(clock.now() - start, 15s);
    EXPECT_EQ(*child.killed_at - start, 14500ms);
    EXPECT_EQ(record()["forced"], true);
}

TEST_F(ShutdownFixture, CrashDuringShutdownLeavesAnUnforcedRecord)
{
    service.on_post = [&](HttpRequest const&) {
        service.reachable = false;
        child.exit_at(clock.now(), 11 << 8); // exited with code 11
    };
    EXPECT_FALSE(run());
    EXPECT_FALSE(child.kill_sent());
    // A child that ended by itself with a failure code was not killed, so forced is false, yet the
    // record is still written.
    EXPECT_EQ(record()["forced"], false);
    EXPECT_EQ(record()["service_id"], "svc-1");
}

TEST_F(ShutdownFixture, WithoutRandomBytesTheCommandIsDesktopClose)
{
    service.on_post = [&](HttpRequest const&) { child.exit_at(clock.now(), 0); };
    // A failing entropy source must not block the shutdown; a fixed identifier takes the place of
    // the 32 random characters.
    ASSERT_TRUE(run([](std::span<unsigned char>) -> std::expected<void, IoError> {
        return std::unexpected(IoError::other("no entropy"));
    }));
    EXPECT_EQ(json::parse(http.requests.at(1).body)["command_id"], "desktop-close");
}

// A "ready_to_exit" whose command identifier is missing, not text, or not a
// well-formed identifier ends the asking without a finish request; closing
// standard input then lets the service end on its own.
class ReadyToExitCommand : public ShutdownFixture, public ::testing::WithParamInterface<json> {};

TEST_P(ReadyToExitCommand, EndsAskingWithoutFinish)
{
    service.phase = "ready_to_exit";
    service.shutdown = GetParam();
    child.exit_on_stdin_close = 0;
    EXPECT_TRUE(run());
    EXPECT_EQ(http.lines(), std::vector<std::string>{"GET /api/v1/service"});
    EXPECT_LT(clock.now() - start, 1s);
}

// The identifier becomes part of the finish path, so spaces, line breaks, slashes and an empty
// text are turned down, as is one of 129 characters. Null, an empty object and a number cover the
// missing and wrongly typed cases.
INSTANTIATE_TEST_SUITE_P(Cases, ReadyToExitCommand,
                         ::testing::Values(json(nullptr), json::object(), json{{"command_id", 5}},
                                           json{{"command_id", "a b HTTP/1.1\r\nX: y"}},
                                           json{{"command_id", "../../projects"}}, json{{"command_id", ""}},
                                           json{{"command_id", std::string(129, 'c')}}),
                         [](auto const& info) { return test::numbered_case_name(info.index, info.param.dump()); });

// --- waiting for a child whose start failed ---------------------------------

struct WaitChildExit : ::testing::Test {
    ManualClock clock;
    FakeChild child{clock};
    std::atomic<bool> stop{false};
    std::vector<std::pair<std::string, std::string>> notices;
    NoticeSink sink = [this](std::string message, std::string title) {
        notices.emplace_back(std::move(message), std::move(title));
    };

    bool run() { return wait_child_exit(child, clock.now() + 5s, stop, sink, clock); }
};

TEST_F(WaitChildExit, CleanExitWithinTheDeadline)
{
    child.exit_at(clock.now() + 1200ms, 0);
    EXPECT_TRUE(run());
    EXPECT_TRUE(notices.empty());
    EXPECT_FALSE(child.stdin_open());
}

TEST_F(WaitChildExit, LateCleanExitIsNotCleanAndNoticeIsSentOnce)
{
    // The 5 s deadline passes first, so one notice goes out, but without a stop request there is
    // no kill. Exit status 0 at 9 s no longer counts as clean.
    child.exit_at(clock.now() + 9s, 0);
    EXPECT_FALSE(run());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].second, "退出状态需要核对");
    EXPECT_FALSE(child.kill_sent());
}

TEST_F(WaitChildExit, NonZeroExitIsNotClean)
{
    // A wait status keeps the exit code in its second byte, so 1 << 8 is an exit with code 1.
    child.exit_at(clock.now() + 100ms, 1 << 8);
    EXPECT_FALSE(run());
}

TEST_F(WaitChildExit, StopRequestedKillsAfterFifteenSeconds)
{
    stop = true;
    Instant start = clock.now();
    EXPECT_FALSE(run());
    ASSERT_TRUE(child.killed_at);
    // With stop set, the kill follows the same 14.5 s schedule as an owned shutdown, not the 5 s
    // deadline given by run.
    EXPECT_EQ(*child.killed_at - start, 14500ms);
}

TEST_F(WaitChildExit, StopRequestedWithChildEndingOnStdinClose)
{
    stop = true;
    child.exit_on_stdin_close = 0;
    EXPECT_TRUE(run());
    EXPECT_FALSE(child.kill_sent());
}

TEST(WaitChildUntil, ReapedChildIsNeverKilled)
{
    ManualClock clock;
    FakeChild child(clock);
    child.exit_at(clock.now() + 300ms, 0);
    // The result is false although the child ended in time with status 0, so it must not be read
    // as a sign of a clean or failed exit; exit_status tells that.
    EXPECT_FALSE(wait_child_until(child, clock.now() + 5s, clock));
    EXPECT_EQ(child.exit_status(), 0);
    EXPECT_FALSE(child.kill_sent());
}

} // namespace
} // namespace tessoric
