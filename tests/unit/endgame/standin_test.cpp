// Real time, real processes: the shutdown protocol, discovery and the version
// check against the stand-in service.

#include "connection/discovery.h"
#include "connection/web_version.h"
#include "lifecycle/shutdown.h"
#include "lifecycle/supervisor.h"
#include "support/case_names.h"
#include "support/standin_service.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <ostream>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace tessoric {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using StandinService = test::StandinService;
using test::shipped_page;

TEST(ShutdownWithStandin, OrderlyEndSendsBothRequestsAndLeavesNoRecord)
{
    StandinService standin(json::object());
    auto endpoint = standin.launch_owned();
    ASSERT_TRUE(shutdown_owned_service(endpoint, *standin.child, standin.context));
    EXPECT_EQ(standin.child->exit_status(), 0);
    EXPECT_FALSE(std::filesystem::exists(standin.context.private_state / "desktop-last-exit.json"));

    auto posts = standin.requests("POST");
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0]["path"], "/api/v1/service/shutdown");
    auto const body = posts[0]["body"].get<std::string>();
    // The body is matched as text, so key order and the absence of spaces count. The command
    // identifier has to be 32 lower-case hex digits. The service identifier is put into the
    // pattern unescaped, so it must hold no regex characters.
    EXPECT_THAT(body, ::testing::MatchesRegex(R"(\{"command_id":"[0-9a-f]{32}","expected_version":"[^"]+",)"
                                              R"("project_ids":\["p1"\],"service_id":")"
                                              + endpoint.service_id + R"("\})"));
    // The identifier is random, so the finish path is checked against the one read back from the
    // first request.
    auto const command_id = json::parse(body)["command_id"].get<std::string>();
    EXPECT_EQ(posts[1]["path"], "/api/v1/service/shutdown/" + command_id + "/finish");
    EXPECT_EQ(posts[1]["body"], R"({"acknowledge_unconfirmed":false,"service_id":")" + endpoint.service_id + "\"}");
}

TEST(ShutdownWithStandin, NeedsAttentionIsRecordedThoughTheServiceExitsCleanly)
{
    // c1 has no closure or paused field and so counts as interrupted; c2 is confirmed and paused
    // and must be missing from the record. The clean exit does not change this: the result is
    // false, while forced stays false because nothing was killed.
    StandinService standin(json{{"needs_attention", json::parse(R"([
        {"project_id": "p1", "conversation_id": "c1", "error_code": "E_INTERRUPTED"},
        {"project_id": "p1", "conversation_id": "c2", "closure": "confirmed", "paused": true}])")}});
    auto endpoint = standin.launch_owned();
    EXPECT_FALSE(shutdown_owned_service(endpoint, *standin.child, standin.context));
    EXPECT_EQ(standin.child->exit_status(), 0); // ended on standard-input EOF
    EXPECT_FALSE(standin.child->kill_sent());
    auto record = json::parse(test::read_text(standin.context.private_state / "desktop-last-exit.json"));
    EXPECT_EQ(record["forced"], false);
    EXPECT_EQ(record["service_id"], endpoint.service_id);
    EXPECT_EQ(record["unconfirmed"],
              json::parse(R"([{"conversation_id": "c1", "error_code": "E_INTERRUPTED", "project_id": "p1"}])"));
}

class DiscoveryWithStandin : public ::testing::TestWithParam<std::pair<json, WebVersionMatch>> {};

TEST_P(DiscoveryWithStandin, FindsTheAnnouncedServiceAndChecksItsVersion)
{
    StandinService standin(GetParam().first);
    standin.start_standalone();
    auto found = discover_service(standin.context);
    // Two layers are checked: the outer one for an error in the search, the inner one for a search
    // that worked but found no service. Both must pass before the double dereference below.
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(*found);
    auto match = check_web_version(**found, standin.root / "web/index.html", 4s);
    ASSERT_TRUE(match) << match.error();
    EXPECT_EQ(*match, GetParam().second);
}

// Changing the page alone or the backend version alone is enough to turn the result into
// different.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiscoveryWithStandin,
    ::testing::Values(std::pair{json::object(), WebVersionMatch::matched},
                      std::pair{json{{"index_html", "<!doctype html><title>Tessoric</title>\r\n"}},
                                WebVersionMatch::different},
                      std::pair{json{{"backend_version", "0.2.12"}}, WebVersionMatch::different}),
    [](auto const& info) {
        // Without faults the name would come from the bare text {}, so a readable label takes its
        // place.
        return test::numbered_case_name(info.index, info.param.first.empty() ? "as_shipped" : info.param.first.dump());
    });

// The supervisor's look for a running service, with the real discovery and
// version check: attach at once when it matches, otherwise ask and attach on
// the user's answer. Either way the service is left running at the end.
struct AttachCase {
    char const* name;
    json faults;
    ServiceMode mode;
};

// Failure lines name the case instead of dumping its bytes.
void PrintTo(AttachCase const& c, std::ostream* os) { *os << c.name; }

class AttachWithStandin : public ::testing::TestWithParam<AttachCase> {};

TEST_P(AttachWithStandin, AttachesAndLeavesTheServiceRunning)
{
    StandinService standin(GetParam().faults);
    standin.start_standalone();
    auto events = standin.supervise([](ServiceEvent const& event, Sender<SupervisorCommand>& tx) {
        // The first answer names another prompt and says false. The run must still connect, so an
        // answer counts only if it carries the prompt_id just received.
        if (auto* check = std::get_if<ServiceEvent::InstallationCheck>(&event.value)) {
            tx.send({SupervisorCommand::ExistingServiceChoice{std::string(32, '0'), false}}); // stale prompt
            tx.send({SupervisorCommand::ExistingServiceChoice{check->prompt_id, true}});
        } else if (std::holds_alternative<ServiceEvent::Connected>(event.value)) {
            // Stop is sent only once connected, so the run cannot end before the attachment has
            // been proved.
            tx.send({SupervisorCommand::Stop{}});
        }
    });

    auto const* connected = events.empty() ? nullptr : std::get_if<ServiceEvent::Connected>(&events.end()[-2].value);
    ASSERT_NE(connected, nullptr);
    EXPECT_EQ(connected->mode, GetParam().mode);
    // Existing gives Connected and Finished, which is 2 events. ExistingUnverified has the
    // InstallationCheck in front, which makes 3.
    EXPECT_EQ(events.size(), GetParam().mode == ServiceMode::Existing ? 2u : 3u);
    if (GetParam().mode == ServiceMode::ExistingUnverified) {
        auto const* check = std::get_if<ServiceEvent::InstallationCheck>(&events[0].value);
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->matched, WebVersionMatch::different);
    }
    auto const* finished = std::get_if<ServiceEvent::Finished>(&events.back().value);
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(finished->exit_code, 0);

    // An empty optional from try_wait means that the process has not ended. Stop after attaching
    // therefore leaves the service alone, and the lack of any POST shows that no shutdown was
    // asked for.
    auto still_running = standin.child->try_wait();
    ASSERT_TRUE(still_running);
    EXPECT_FALSE(*still_running);
    EXPECT_TRUE(standin.requests("POST").empty());
    EXPECT_EQ(test::read_text(standin.root / "logs/launches.jsonl").find("--ready-file"), std::string::npos);
}

// A loopback port that was free a moment ago and has no listener now.
int closed_port()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the bind lets the system choose a free one, which getsockname then
    // reads back. No listen call is made, and closing the socket gives the port up.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST(StaleAnnouncementWithStandin, LaunchesItsOwnService)
{
    StandinService standin(json::object());
    // The announcement takes two files: web-service.json points to this one through ready_file,
    // and this one holds the URL. Both agree on service, project and workspace, so what makes the
    // announcement stale is the port, where nothing listens.
    auto ready_path = standin.context.private_state / "web-ready-stale.json";
    test::write_text(ready_path, json{{"url", "http://127.0.0.1:" + std::to_string(closed_port()) + "/#token=" + std::string(64, 'a')},
                                      {"service_id", "stale-1"},
                                      {"project_id", "p1"},
                                      {"workspace", standin.context.workspace.string()}}
                                     .dump());
    test::write_text(standin.context.private_state / "web-service.json",
                     json{{"schema_version", 1},
                          {"service_id", "stale-1"},
                          {"project_id", "p1"},
                          {"workspace", standin.context.workspace.string()},
                          {"ready_file", ready_path.string()}}
                         .dump());
    auto events = standin.supervise([](ServiceEvent const& event, Sender<SupervisorCommand>& tx) {
        if (std::holds_alternative<ServiceEvent::Connected>(event.value)) {
            tx.send({SupervisorCommand::Stop{}});
        }
    });
    // Connected comes first, so no InstallationCheck was raised about the stale service: it is
    // passed over without asking.
    ASSERT_EQ(events.size(), 2u);
    auto const* connected = std::get_if<ServiceEvent::Connected>(&events[0].value);
    ASSERT_NE(connected, nullptr);
    EXPECT_EQ(connected->mode, ServiceMode::Owned);
    // A different identifier shows that the connection goes to a newly launched service, not to
    // the one announced.
    EXPECT_NE(connected->endpoint.service_id, "stale-1");
    EXPECT_TRUE(std::filesystem::exists(ready_path)); // never deleted
}

// An older backend version is reported as different, so that case goes through the question before
// it attaches.
INSTANTIATE_TEST_SUITE_P(Cases, AttachWithStandin,
                         ::testing::Values(AttachCase{"same_version", json::object(), ServiceMode::Existing},
                                           AttachCase{"older_backend", json{{"backend_version", "0.2.12"}},
                                                      ServiceMode::ExistingUnverified}),
                         test::ByName());

} // namespace
} // namespace tessoric
