// The drop as the shell wires it: the page sets the context by command, the
// main window's event handler passes the drop on, a navigation withdraws
// the context.

#include <gtest/gtest.h>

#include "main/window_events.h"
#include "unit/shell/shell_fixture.h"

namespace shelltest {
namespace {

TEST(DropWiring, ThePageContextAndTheWindowEventsReachTheDropState)
{
    Shell shell;
    ASSERT_NE(shell.drop, nullptr);
    shell.endpoint_slot->endpoint.store(endpoint());
    std::filesystem::create_directories(shell.dir / "ws/doc");
    write_text(shell.dir / "ws/doc/a.md", "a");
    WindowEventContext context{shell.app, shell.main(), std::nullopt, shell.window_close, shell.tray, nullptr,
                               shell.drop};

    auto drop = [&] {
        handle_window_event(context, framework::DragDrop{framework::DragDrop::Kind::Drop,
                                                         {shell.dir / "ws/doc/a.md"}, {}});
        EXPECT_TRUE(eventually(*shell.app, [&] { return shell.drop->active_drops() == 0; }));
        auto files = shell.events("desktop:drop-files");
        return files.empty() ? std::string() : files.back().payload.dump();
    };

    ASSERT_TRUE(shell.call("desktop_set_drop_context",
                           {{"context", {"p1", (shell.dir / "ws").string(), true}}}));
    EXPECT_EQ(drop(), R"({"workspaceFiles":["doc/a.md"],"uploaded":[],"errors":[]})");

    ASSERT_TRUE(shell.call("desktop_set_drop_context", {{"context", nullptr}}));
    EXPECT_EQ(drop(),
              R"({"workspaceFiles":[],"uploaded":[],"errors":[{"name":"","message":"当前页面暂不支持直接拖入文件，请先进入项目对话。"}]})");
    EXPECT_EQ(shell.events("desktop:drop-hover").size(), 2u);
}

} // namespace
} // namespace shelltest
