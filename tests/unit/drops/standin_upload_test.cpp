// One real drop against the stand-in service: the file outside the workspace
// goes up over HTTP with the bearer token and comes back as the stored path;
// the one inside is listed and never sent.

#include "drop_fixture.h"

#include "connection/ready_file.h"
#include "lifecycle/process.h"
#include "main/launch_options.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <sstream>

namespace droptest {
namespace {

using namespace std::chrono_literals;

std::filesystem::path const standin_script =
    std::filesystem::path(TESSORIC_SOURCE_DIR) / "tests/standin/tessoric_web.py";

class StandinService {
public:
    StandinService()
    {
        for (auto const* name : {"workspace", "state", "logs", "web"})
            std::filesystem::create_directories(root / name);
        test::write_text(root / "web/index.html", "<!doctype html><title>Tessoric</title>\n");
        test::write_text(root / "faults.json", "{}");
        context.workspace = std::filesystem::canonical(root / "workspace");
        context.private_state = std::filesystem::canonical(root / "state");
        context.project_id = "p1";
        context.agent_config_root = root / "agents";
        setenv("TESSORIC_STANDIN_LOG_DIR", (root / "logs").c_str(), 1);
        setenv("TESSORIC_STANDIN_FAULTS", (root / "faults.json").c_str(), 1);
        setenv("TESSORIC_STANDIN_SOURCE", standin_script.parent_path().c_str(), 1);
    }

    ~StandinService()
    {
        if (child && !child->exit_status()) {
            (void)child->kill();
            for (int i = 0; i < 100 && !child->exit_status(); ++i) {
                (void)child->try_wait();
                std::this_thread::sleep_for(10ms);
            }
        }
        for (auto const* name : {"TESSORIC_STANDIN_LOG_DIR", "TESSORIC_STANDIN_FAULTS", "TESSORIC_STANDIN_SOURCE"})
            unsetenv(name);
    }

    std::optional<ServiceEndpoint> launch()
    {
        auto ready_path = context.private_state / "web-ready-desktop-drop.json";
        char const* path = std::getenv("PATH");
        auto spawned = posix_spawner().spawn(SpawnRequest{
            standin_script,
            {"--workspace", context.workspace.string(), "--private-state", context.private_state.string(),
             "--project", "p1", "--web-dir", (root / "web").string(), "--port", "0", "--ready-file",
             ready_path.string(), "--parent-stdin", "--agent-config-root", context.agent_config_root.string()},
            context.workspace, path ? path : "/usr/bin:/bin"});
        if (!spawned)
            return std::nullopt;
        child = std::move(*spawned);
        for (int i = 0; i < 1000; ++i) {
            auto read = read_ready_file(ready_path, context, std::nullopt);
            if (read.status == ReadyStatus::Endpoint)
                return read.endpoint;
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    std::vector<Json> posts() const
    {
        std::vector<Json> out;
        std::istringstream lines(test::read_text(root / "logs/requests.jsonl"));
        for (std::string line; std::getline(lines, line);) {
            auto record = Json::parse(line);
            if (record["method"] == "POST")
                out.push_back(std::move(record));
        }
        return out;
    }

    test::TempDir root;
    WorkspaceContext context;
    std::unique_ptr<ChildProcess> child;
};

TEST(DropWithStandin, UploadsTheOutsideFileAndListsTheWorkspaceFile)
{
    StandinService service;
    auto endpoint = service.launch();
    ASSERT_TRUE(endpoint) << "the stand-in did not become ready";

    DropFixture shell(real_attachment_upload());
    shell.endpoint_slot->endpoint.store(*endpoint);
    test::write_text(shell.dir / "notes 1.txt", "dropped bytes");
    std::filesystem::create_directories(service.context.workspace / "docs");
    test::write_text(service.context.workspace / "docs/in.md", "# inside");
    shell.drop->set_drop_context(DropContext{"p1", service.context.workspace.string(), true});

    shell.play(DragDrop::Kind::Drop, {shell.dir / "notes 1.txt", service.context.workspace / "docs/in.md"});
    ASSERT_TRUE(shell.settle());

    auto const emitted = shell.app->emitted();
    ASSERT_EQ(emitted.size(), 2u);
    auto const& payload = emitted[1].payload;
    EXPECT_EQ(emitted[1].event, "desktop:drop-files");
    EXPECT_EQ(payload["workspaceFiles"], Json::array({"docs/in.md"}));
    EXPECT_EQ(payload["errors"], Json::array());
    ASSERT_EQ(payload["uploaded"].size(), 1u);
    auto const stored = payload["uploaded"][0].get<std::string>();
    EXPECT_THAT(stored, ::testing::MatchesRegex(R"(\.tessoric/attachments/p1/[0-9a-f]+-notes 1\.txt)"));
    EXPECT_EQ(test::read_text(service.context.workspace / stored), "dropped bytes");

    auto const posts = service.posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0]["path"], "/api/v1/projects/p1/attachments");
    EXPECT_EQ(posts[0]["query"]["name"], Json::array({"notes 1.txt"}));
    EXPECT_EQ(posts[0]["auth"], "ok");
}

} // namespace
} // namespace droptest
