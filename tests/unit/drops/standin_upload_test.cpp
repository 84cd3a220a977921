// One real drop against the stand-in service: the file outside the workspace
// goes up over HTTP with the bearer token and comes back as the stored path;
// the one inside is listed and never sent.

#include "drop_fixture.h"

#include "base/launch_options.h"
#include "connection/ready_file.h"
#include "lifecycle/process.h"
#include "support/standin_service.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <sstream>

namespace droptest {
namespace {

using namespace std::chrono_literals;

TEST(DropWithStandin, UploadsTheOutsideFileAndListsTheWorkspaceFile)
{
    test::StandinService service;
    auto endpoint = service.launch_owned();
    ASSERT_FALSE(endpoint.service_id.empty()) << "the stand-in did not become ready";

    // The real upload function takes the place of the fake one, so the request travels through the
    // actual HTTP code.
    DropFixture shell(real_attachment_upload());
    shell.endpoint_slot->endpoint.store(endpoint);
    // The space in the name is deliberate: it must be encoded in the request's query and come back
    // as a plain space, which the query and stored-path checks below confirm.
    test::write_text(shell.dir / "notes 1.txt", "dropped bytes");
    std::filesystem::create_directories(service.context.workspace / "docs");
    test::write_text(service.context.workspace / "docs/in.md", "# inside");
    shell.drop->set_drop_context(DropContext{"p1", service.context.workspace.string(), true});

    shell.play(DragDrop::Kind::Drop, {shell.dir / "notes 1.txt", service.context.workspace / "docs/in.md"});
    ASSERT_TRUE(shell.settle());

    auto const emitted = shell.app->emitted();
    ASSERT_EQ(emitted.size(), 2u);
    // The first event is the hover ending and the second the outcome. The reference stays valid
    // because emitted is a local copy of the list.
    auto const& payload = emitted[1].payload;
    EXPECT_EQ(emitted[1].event, "desktop:drop-files");
    EXPECT_EQ(payload["workspaceFiles"], Json::array({"docs/in.md"}));
    EXPECT_EQ(payload["errors"], Json::array());
    ASSERT_EQ(payload["uploaded"].size(), 1u);
    auto const stored = payload["uploaded"][0].get<std::string>();
    // The stored name has a varying hexadecimal prefix, so it is matched by pattern. The path is
    // relative to the workspace, which the next check uses to read the bytes back.
    EXPECT_THAT(stored, ::testing::MatchesRegex(R"(\.tessoric/attachments/p1/[0-9a-f]+-notes 1\.txt)"));
    EXPECT_EQ(test::read_text(service.context.workspace / stored), "dropped bytes");

    auto const posts = service.requests("POST");
    // Two files were dropped but one request was made, so the workspace file was not sent.
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0]["path"], "/api/v1/projects/p1/attachments");
    EXPECT_EQ(posts[0]["query"]["name"], Json::array({"notes 1.txt"}));
    EXPECT_EQ(posts[0]["auth"], "ok");
}

} // namespace
} // namespace droptest
