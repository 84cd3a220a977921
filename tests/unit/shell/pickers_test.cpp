// The folder and file pickers: one dialog at a time, titles, answers.

#include <gtest/gtest.h>

#include "unit/shell/shell_fixture.h"

namespace shelltest {
namespace {

// Drives the two picker commands through the whole exchange: invoke gives a reply handle, draining
// the app opens the dialog, and answering or dropping the dialog completes the reply. The helper
// here finds the open file dialog so that tests can inspect it. The picker_open flag in the shell
// state spans the exchange, and the tests check that each way of ending it, whether by answer,
// refusal, failure or lost dialog, leaves the next picker free to open.
std::optional<framework::FileDialog> open_file_dialog(Shell const& shell)
{
    for (auto const& dialog : shell.app->open_dialogs()) {
        // Dialogs of other kinds have no file part and are skipped.
        if (dialog.file)
            return dialog.file;
    }
    return std::nullopt;
}

TEST(Pickers, TitleIsTrimmedAndCutToOneHundredTwentyCharacters)
{
    std::string long_title;
    for (int i = 0; i < 200; ++i)
        long_title += "目";
    struct Case {
        Json args;
        std::optional<std::string> title;
    };
    // The limit counts characters and not bytes: each 目 takes three bytes in UTF-8, so the 120
    // kept ones are 360 bytes long. Trimming comes before cutting, otherwise the leading space
    // would use up one of the 120. The wide space U+3000 is trimmed as well, and a title with
    // nothing left counts as no title.
    Case const cases[] = {
        {{{"title", " " + long_title + " "}}, [] {
             std::string cut;
             for (int i = 0; i < 120; ++i)
                 cut += "目";
             return cut;
         }()},
        {{{"title", "  \u3000 "}}, std::nullopt},
        {{{"title", nullptr}}, std::nullopt},
        {Json::object(), std::nullopt},
        {{{"title", "\t选择项目目录 "}}, "选择项目目录"},
    };
    for (auto const& c : cases) {
        Shell shell;
        auto reply = shell.invoke("desktop_pick_directory", c.args);
        shell.app->drain();
        auto dialog = open_file_dialog(shell);
        ASSERT_TRUE(dialog) << c.args.dump();
        EXPECT_EQ(dialog->kind, framework::FileDialog::Kind::Folder);
        EXPECT_EQ(dialog->title, c.title);
        EXPECT_EQ(dialog->parent_label, "main");
        // The reply stays open while the dialog is shown. Answering with no path stands for a
        // cancelled dialog and gives a null path, not an error.
        EXPECT_FALSE(reply.answered());
        ASSERT_TRUE(shell.app->answer_file_dialog(std::nullopt));
        EXPECT_EQ(reply.wait(*shell.app), Json({{"path", nullptr}}));
    }
}

TEST(Pickers, OneDialogAtATime)
{
    Shell shell;
    auto folder = shell.invoke("desktop_pick_directory");
    shell.app->drain();
    ASSERT_TRUE(open_file_dialog(shell));

    auto busy = shell.invoke("desktop_pick_executable", {{"title", "x"}});
    // The second picker gets the same answer as a cancelled one, at once and without a dialog of
    // its own.
    EXPECT_EQ(busy.wait(*shell.app), Json({{"path", nullptr}}));
    EXPECT_EQ(shell.app->open_dialogs().size(), 1u);

    ASSERT_TRUE(shell.app->answer_file_dialog(std::filesystem::path("/home/u/项目")));
    auto const chosen = folder.wait(*shell.app);
    // The reply has two layers: the outer one says whether an answer came, the inner one whether
    // it is a value or an error text.
    ASSERT_TRUE(chosen && chosen->has_value());
    EXPECT_EQ((*chosen)->dump(), R"({"path":"/home/u/项目"})");

    auto file = shell.invoke("desktop_pick_executable");
    shell.app->drain();
    auto dialog = open_file_dialog(shell);
    ASSERT_TRUE(dialog) << "the next picker opens a dialog again";
    EXPECT_EQ(dialog->kind, framework::FileDialog::Kind::File);
    // The literal is split because "b" is a hex digit and would otherwise become part of the \xff
    // escape. The byte 0xFF is not valid UTF-8, so it reaches the page as U+FFFD, the bytes EF BF
    // BD.
    ASSERT_TRUE(shell.app->answer_file_dialog(std::filesystem::path(std::string("/bin/a\xff" "b"))));
    EXPECT_EQ(file.wait(*shell.app), Json({{"path", "/bin/a\xEF\xBF\xBD" "b"}}));
}

TEST(Pickers, RefusalsAndFailuresDoNotBlockTheNextPicker)
{
    Shell shell;
    ASSERT_TRUE(shell.webview()->navigate(service_page));
    auto foreign = shell.invoke("desktop_pick_directory").wait(*shell.app);
    ASSERT_TRUE(foreign && !foreign->has_value());
    EXPECT_EQ(foreign->error(), "此桌面命令仅允许来自本地桌面页面。");
    ASSERT_TRUE(shell.webview()->navigate(app_page));

    shell.app->fail("dialog.file");
    // The second command must fail with its own text. If the first failure had left the picker
    // marked as open, it would get a null path instead of an error.
    for (auto [command, text] : {std::pair{"desktop_pick_directory", "目录选择操作已中断。"},
                                 std::pair{"desktop_pick_executable", "文件选择操作已中断。"}}) {
        auto failed = shell.invoke(command).wait(*shell.app);
        ASSERT_TRUE(failed && !failed->has_value()) << command;
        EXPECT_EQ(failed->error(), text);
    }
    shell.app->heal("dialog.file");

    auto reply = shell.invoke("desktop_pick_executable");
    shell.app->drain();
    EXPECT_TRUE(open_file_dialog(shell));
    EXPECT_TRUE(shell.state->picker_open.load());
    ASSERT_TRUE(shell.app->answer_file_dialog(std::nullopt));
    EXPECT_EQ(reply.wait(*shell.app), Json({{"path", nullptr}}));
    EXPECT_FALSE(shell.state->picker_open.load());
}

TEST(Pickers, ADialogThatNeverAnswersEndsTheCallWithThePickersOwnText)
{
    Shell shell;
    for (auto [command, text] : {std::pair{"desktop_pick_directory", "目录选择操作已中断。"},
                                 std::pair{"desktop_pick_executable", "文件选择操作已中断。"}}) {
        auto reply = shell.invoke(command);
        shell.app->drain();
        // Removes the dialog without giving an answer, so the waiting call has to end by itself
        // with an error. The second round uses the same Shell and depends on the flag being
        // cleared.
        ASSERT_TRUE(shell.app->drop_file_dialog()) << command;
        auto answer = reply.wait(*shell.app);
        ASSERT_TRUE(answer && !answer->has_value()) << command;
        EXPECT_EQ(answer->error(), text);
        EXPECT_FALSE(shell.state->picker_open.load()) << command;
    }
}

} // namespace
} // namespace shelltest
