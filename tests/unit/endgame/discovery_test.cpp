/*
 * Runs discover_service against files on disk and a fake transport, checking its result and how
 * many requests it made. A scenario holds three descriptions of one service, namely the
 * announcement, the ready file it points to and the status reply, and they agree until a case
 * changes one. The files are written first, then the case's setup runs, then discovery, so a setup
 * can alter, replace or remove what is already there. The result has three forms: an error text,
 * success with an endpoint, or success without one when there is nothing to connect to.
 */
#include "connection/discovery.h"

#include "fakes.h"

#include <ostream>

#include <gtest/gtest.h>

namespace tessoric {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A live service announced in web-service.json; each case spoils one thing.
struct Scenario {
    test::TestWorkspace ws;
    json anchor;
    json ready;
    std::filesystem::path ready_path;
    json status;
    // When false, the route answers with a transport error instead of the status, as if nothing
    // were listening.
    bool reachable = true;

    Scenario()
    {
        ready_path = ws.context.private_state / "web-ready-svc.json";
        // The service id, project and workspace recur in the ready file and the status below. They
        // must match across all three, so changing a single copy is enough to make a case fail.
        anchor = {{"schema_version", 1},
                  {"service_id", "svc-1"},
                  {"project_id", "proj"},
                  {"workspace", ws.context.workspace.string()},
                  {"ready_file", ready_path.string()},
                  {"pid", 77}};
        // The token travels in the URL's fragment, and the successful case expects to find it in
        // the endpoint.
        ready = {{"url", "http://127.0.0.1:4321/#token=" + test::test_token},
                 {"service_id", "svc-1"},
                 {"project_id", "proj"},
                 {"workspace", ws.context.workspace.string()}};
        status = {{"service_id", "svc-1"},   {"project_id", "proj"}, {"workspace", ws.context.workspace.string()},
                  {"version", "1"},          {"phase", "running"},  {"projects", json::array()}};
    }
    std::filesystem::path anchor_path() const { return ws.context.private_state / "web-service.json"; }
};

using Result = DiscoveryResult;
using Setup = std::function<void(Scenario&)>;

struct DiscoveryCase {
    char const* name;
    Setup setup;
    // An empty value means that no error is expected, which still leaves two outcomes;
    // finds_endpoint tells them apart.
    std::optional<std::string> failure; // nothing: success, endpoint or not
    bool finds_endpoint;
    // Shows how far discovery went: 0 means the files alone settled the matter, 1 that the service
    // was asked for its status.
    std::size_t requests;
};

// Failure lines name the case instead of dumping its bytes.
void PrintTo(DiscoveryCase const& c, std::ostream* os) { *os << c.name; }

class Discovery : public ::testing::TestWithParam<DiscoveryCase> {};

TEST_P(Discovery, Outcome)
{
    auto const& c = GetParam();
    Scenario s;
    ManualClock clock;
    // The route captures the scenario by reference, so changes that a setup makes later to status
    // or reachable still show in the reply.
    test::FakeTransport http(clock, [&](HttpRequest const& request) -> std::expected<HttpReply, HttpError> {
        EXPECT_TRUE(request.url.ends_with("/api/v1/service"));
        EXPECT_EQ(request.budget, 2s);
        if (!s.reachable) {
            return test::unreachable();
        }
        return test::json_reply(s.status);
    });
    // Written first so that a case may replace or remove them.
    test::write_text(s.anchor_path(), s.anchor.dump());
    test::write_text(s.ready_path, s.ready.dump());
    c.setup(s);

    Result result = discover_service(http, s.ws.context);
    if (c.failure) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), *c.failure);
    } else {
        // The result is an optional inside an expected. This checks that no error occurred;
        // has_value() below tells whether a service was found.
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->has_value(), c.finds_endpoint);
        if (c.finds_endpoint) {
            EXPECT_EQ((*result)->service_id, "svc-1");
            EXPECT_EQ((*result)->token, test::test_token);
        }
    }
    // Checked for failures too: a record that is refused must not lead to a request to the address
    // it names.
    EXPECT_EQ(http.requests.size(), c.requests);
}

// Changing the JSON in memory does not touch the file already written, so a setup that edits
// anchor or ready must call the matching rewrite. The status needs none, as it is serialised for
// each reply.
void rewrite_anchor(Scenario& s) { test::write_text(s.anchor_path(), s.anchor.dump()); }
void rewrite_ready(Scenario& s) { test::write_text(s.ready_path, s.ready.dump()); }

// Absence is not an error: a missing announcement, a removed ready file or an unreachable service
// gives success without an endpoint, and so does smoke mode. Records that are malformed,
// contradictory or in the wrong place give an error. An unknown phase does too, and the match is
// case-sensitive: "running" passes and "Running" fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, Discovery,
    ::testing::Values(
        DiscoveryCase{"live_service", [](Scenario&) {}, std::nullopt, true, 1},
        DiscoveryCase{"no_announcement", [](Scenario& s) { std::filesystem::remove(s.anchor_path()); },
                      std::nullopt, false, 0},
        DiscoveryCase{"smoke_mode", [](Scenario& s) { s.ws.context.smoke = true; }, std::nullopt, false, 0},
        DiscoveryCase{"announcement_is_a_directory",
                      [](Scenario& s) {
                          std::filesystem::remove(s.anchor_path());
                          std::filesystem::create_directory(s.anchor_path());
                      },
                      "本地服务记录不是受支持的常规文件。", false, 0},
        DiscoveryCase{"announcement_is_a_symlink",
                      [](Scenario& s) {
                          // The real file is moved, not changed, so its content stays valid and
                          // the link alone is the reason for the refusal.
                          std::filesystem::rename(s.anchor_path(), s.ws.dir / "real.json");
                          std::filesystem::create_symlink(s.ws.dir / "real.json", s.anchor_path());
                      },
                      "本地服务记录不是受支持的常规文件。", false, 0},
        DiscoveryCase{"announcement_too_large",
                      [](Scenario& s) { test::write_text(s.anchor_path(), s.anchor.dump() + std::string(65536, ' ')); },
                      "本地服务记录不是受支持的常规文件。", false, 0},
        DiscoveryCase{"announcement_truncated", [](Scenario& s) { test::write_text(s.anchor_path(), "{\"schema"); },
                      "本地服务记录不完整或格式无效。", false, 0},
        DiscoveryCase{"schema_version_two",
                      [](Scenario& s) {
                          s.anchor["schema_version"] = 2;
                          rewrite_anchor(s);
                      },
                      "私有目录中的启动记录属于其他 Project 或工作区。", false, 0},
        DiscoveryCase{"other_project",
                      [](Scenario& s) {
                          s.anchor["project_id"] = "proj2";
                          rewrite_anchor(s);
                      },
                      "私有目录中的启动记录属于其他 Project 或工作区。", false, 0},
        DiscoveryCase{"other_workspace",
                      [](Scenario& s) {
                          s.anchor["workspace"] = (s.ws.dir / "elsewhere").string();
                          rewrite_anchor(s);
                      },
                      "私有目录中的启动记录属于其他 Project 或工作区。", false, 0},
        DiscoveryCase{"ready_file_of_another_run",
                      [](Scenario& s) {
                          // The announcement still says svc-1, so the ready file looks like one
                          // left by a different run.
                          s.ready["service_id"] = "svc-0";
                          rewrite_ready(s);
                      },
                      "连接文件与本次服务、Project 或工作区不匹配。", false, 0},
        DiscoveryCase{"ready_file_removed", [](Scenario& s) { std::filesystem::remove(s.ready_path); },
                      std::nullopt, false, 0},
        DiscoveryCase{"ready_file_outside_private_state",
                      [](Scenario& s) {
                          s.anchor["ready_file"] = (s.ws.context.workspace / "ready.json").string();
                          rewrite_anchor(s);
                          // A complete, matching ready file is written at the outside location, so
                          // the refusal rests on where it lies rather than on a missing file.
                          test::write_text(s.ws.context.workspace / "ready.json", s.ready.dump());
                      },
                      "连接文件不在本工作区的私有目录中。", false, 0},
        DiscoveryCase{"service_gone", [](Scenario& s) { s.reachable = false; }, std::nullopt, false, 1},
        DiscoveryCase{"status_of_another_project", [](Scenario& s) { s.status["project_id"] = "proj2"; },
                      "本地端点属于其他服务或工作区，已拒绝连接。", false, 1},
        DiscoveryCase{"unknown_phase", [](Scenario& s) { s.status["phase"] = "Running"; },
                      "本地服务返回了未知生命周期状态。", false, 1}),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace tessoric
