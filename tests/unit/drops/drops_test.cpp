// Dropped files and folders: the hover events, the readiness rule, the
// outcome of each kind of drop and the limit of two drops at a time.

#include "drop_fixture.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace droptest {
namespace {

using Kind = DragDrop::Kind;

// Makes a file of exactly the given size without writing it all: at most four bytes go through the
// stream, and a size of 0 writes none. The stream is a temporary, flushed and closed at the end of
// its statement, so the resize below works on a finished file. Missing parent directories are made
// first.
void make_file(std::filesystem::path const& path, std::uintmax_t size)
{
    std::filesystem::create_directories(path.parent_path());
    { std::ofstream(path, std::ios::binary) << std::string(std::min<std::uintmax_t>(size, 4), 'x'); }
    std::filesystem::resize_file(path, size); // sparse beyond the first bytes
}

// The tree every case drops from: dir/ws is the project's workspace.
class DropTest : public ::testing::Test {
protected:
    // The sizes differ on purpose. Expected texts such as stored/b.txt:2 and stored/c.txt:3 carry
    // the byte count, so a mixed-up file shows even where the name looks right.
    void SetUp() override
    {
        make_file(path("ws/sub/empty.txt"), 0);
        make_file(path("ws/sub/a.txt"), 1);
        make_file(path("out/b.txt"), 2);
        make_file(path("out/c.txt"), 3);
        make_file(path("out/empty.txt"), 0);
        // The UploadFailure case expects the upload of this name to fail, although its single byte
        // is well within the limits.
        make_file(path("out/fails.txt"), 1);
        // The two files sit on either side of the limit: 26214400 bytes is still accepted and one
        // byte more is refused, which pins the limit as inclusive.
        make_file(path("out/exact.bin"), max_dropped_file_bytes);
        make_file(path("out/over.bin"), max_dropped_file_bytes + 1);
        for (int i = 0; i < 10; ++i)
            make_file(path("out/many/f" + std::to_string(i)), 1);
        std::filesystem::create_directories(path("out/folder"));
        // Three links for three rules: a link to a file that is dropped itself, a link leading
        // into the workspace, and a link used as the parent of a dropped path. They come after the
        // files because their targets should exist by then.
        std::filesystem::create_symlink(path("out/b.txt"), path("out/link.txt"));
        std::filesystem::create_directory_symlink(path("ws/sub"), path("out/wslink"));
        std::filesystem::create_directory_symlink(path("out"), path("outlink"));
        // A named pipe has no size to judge by, and a plain blocking open for reading would wait
        // for a writer that never comes. A drop that opened it carelessly would hang instead of
        // reporting an error.
        ASSERT_EQ(::mkfifo(path("out/fifo").c_str(), 0600), 0);
        // The folder event reports a resolved path, and the temporary directory may itself lie
        // behind a link, so expected texts must be built from the canonical form.
        root = std::filesystem::canonical(shell.dir.path()).string();
    }

    // A test that leaves early through a failed ASSERT may still hold uploads. Releasing them here
    // lets the waiting ones go on before the members are destroyed.
    void TearDown() override { upload.release(); }

    std::filesystem::path path(std::string const& relative) const { return shell.dir / relative; }

    void set_context(std::optional<std::string> project, bool can_attach = true)
    {
        shell.drop->set_drop_context(DropContext{std::move(project), path("ws").string(), can_attach});
    }

    // Joins the names to the temporary directory without resolving anything, so links and missing
    // files reach the drop code as they are.
    std::vector<std::filesystem::path> paths(std::vector<std::string> const& relative) const
    {
        std::vector<std::filesystem::path> out;
        for (auto const& r : relative)
            out.push_back(path(r));
        return out;
    }

    // The events after the hover that a drop begins with.
    std::vector<std::string> drop_events(std::vector<std::string> const& relative)
    {
        shell.play(Kind::Drop, paths(relative));
        // The outcome is reported after play() has returned, so the events may be read only once
        // the drop has settled.
        EXPECT_TRUE(shell.settle());
        auto events = shell.events();
        EXPECT_FALSE(events.empty());
        // EXPECT does not stop the function, so the empty case is guarded before front() and
        // erase(). With the hover taken off, callers compare just the outcome.
        if (!events.empty()) {
            EXPECT_EQ(events.front(), R"(desktop:drop-hover {"active":false})");
            events.erase(events.begin());
        }
        return events;
    }

    // Must stay above shell: the fixture is built from upload.function(), and members are
    // destroyed in reverse order, so the upload outlives the shell that calls it.
    FakeUpload upload;
    DropFixture shell{upload.function()};
    std::string root;
};

// The comparison is on the dumped text rather than on parsed JSON, because parsed objects would
// compare equal whatever order their keys were written in.
TEST(DropPayloads, KeepTheirKeyOrderAndLeaveAbsentKeysOut)
{
    EXPECT_EQ(to_json(DropHoverPayload{true, "files", 3}).dump(), R"({"active":true,"kind":"files","count":3})");
    // Empty optionals drop their keys altogether instead of becoming null. The arrays of the files
    // payload behave differently: they are written as [] even when empty.
    EXPECT_EQ(to_json(DropHoverPayload{false, {}, {}}).dump(), R"({"active":false})");
    EXPECT_EQ(to_json(DropFilesPayload{{"a/b.txt"}, {"x"}, {{"", "m"}}}).dump(),
              R"({"workspaceFiles":["a/b.txt"],"uploaded":["x"],"errors":[{"name":"","message":"m"}]})");
    EXPECT_EQ(to_json(DropFilesPayload{}).dump(), R"({"workspaceFiles":[],"uploaded":[],"errors":[]})");
    EXPECT_EQ(to_json(DropFolderPayload{"/w"}).dump(), R"({"path":"/w"})");
}

struct ContextCase {
    char const* name;
    char const* json;
    char const* expected; // projectId|workspace|canAttachFiles, "-" for null; or "error"
};

// Failure lines name the case instead of dumping its bytes.
void PrintTo(ContextCase const& c, std::ostream* os) { *os << c.name; }

class DropContextDecoding : public ::testing::TestWithParam<ContextCase> {};

TEST_P(DropContextDecoding, ReadsObjectsAndArrays)
{
    auto decoded = decode_drop_context(Json::parse(GetParam().json));
    // Wrapping the pointer in a string_view compares the characters; comparing two char pointers
    // would compare addresses.
    if (std::string_view(GetParam().expected) == "error") {
        ASSERT_FALSE(decoded);
        EXPECT_NE(decoded.error().find("struct DropContext"), std::string::npos) << decoded.error();
        return;
    }
    ASSERT_TRUE(decoded) << decoded.error();
    // Folds the three fields into one text, so a single comparison covers them: an empty object
    // gives "-|-|false", which also pins the defaults.
    std::string text = decoded->project_id.value_or("-") + "|" + decoded->workspace.value_or("-") + "|"
                       + (decoded->can_attach_files ? "true" : "false");
    EXPECT_EQ(text, GetParam().expected);
}

// Objects are lenient and arrays strict. An object may omit keys or carry unknown ones, while an
// array needs all three values in the order projectId, workspace, canAttachFiles, so two values
// are an error. Null is accepted for the two optional strings but not for the flag, and a value of
// the wrong type fails the whole decoding.
INSTANTIATE_TEST_SUITE_P(
    Cases, DropContextDecoding,
    ::testing::Values(
        ContextCase{"Full", R"({"projectId":"p1","workspace":"/w","canAttachFiles":true})", "p1|/w|true"},
        ContextCase{"MissingKeys", R"({})", "-|-|false"},
        ContextCase{"NullsAndUnknown", R"({"projectId":null,"workspace":null,"extra":1})", "-|-|false"},
        ContextCase{"Array", R"(["p1","/w",true])", "p1|/w|true"},
        ContextCase{"ShortArray", R"(["p1","/w"])", "error"},
        ContextCase{"NumberProject", R"({"projectId":7})", "error"},
        ContextCase{"NullAttach", R"({"canAttachFiles":null})", "error"},
        ContextCase{"Text", R"("p1")", "error"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(DropTest, HoverTellsTheKindAndCountOfWhatIsDragged)
{
    struct Case {
        Kind kind;
        std::vector<std::string> dragged;
        char const* expected; // "" when nothing is sent
    };
    // Ten dragged files are announced as 8: the hover count stops at the number of files a single
    // drop accepts.
    std::vector<std::string> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back("out/many/f" + std::to_string(i));
    Case const cases[] = {
        {Kind::Enter, {"out/folder"}, R"({"active":true,"kind":"folder","count":1})"},
        {Kind::Enter, {"out/wslink"}, R"({"active":true,"kind":"files","count":1})"}, // a link is no folder
        {Kind::Enter, {"out/folder", "out/b.txt"}, R"({"active":true,"kind":"files","count":2})"},
        {Kind::Enter, ten, R"({"active":true,"kind":"files","count":8})"},
        {Kind::Enter, {}, ""},
        {Kind::Over, {"out/b.txt"}, ""},
        {Kind::Leave, {}, R"({"active":false})"},
        {Kind::Drop, {}, R"({"active":false})"},
    };
    for (auto const& c : cases) {
        // Events pile up in one fixture across the cases, so the length before the call marks
        // where this case's own events begin.
        auto before = shell.events().size();
        shell.play(c.kind, paths(c.dragged));
        auto events = shell.events();
        std::vector<std::string> added(events.begin() + static_cast<std::ptrdiff_t>(before), events.end());
        if (*c.expected == '\0')
            EXPECT_TRUE(added.empty()) << c.expected;
        else
            EXPECT_EQ(added, std::vector<std::string>{std::string("desktop:drop-hover ") + c.expected});
    }
    // The last case was a drop without paths. It ends the hover but starts no work, hence a count
    // of zero without any wait.
    EXPECT_EQ(shell.drop->active_drops(), 0u);
}

struct OutcomeCase {
    char const* name;
    std::vector<std::string> dropped;
    std::optional<std::string> project; // context with dir/ws; "none" for no context
    char const* expected;               // the one event after the hover; $ROOT is the canonical temp dir
};

// DropTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class DropOutcome : public DropTest, public ::testing::WithParamInterface<OutcomeCase> {};

// The search starts again from the front after every replacement, so the loop ends only if root
// does not itself contain "$ROOT". The 5 is the length of that marker.
std::string replace_root(std::string text, std::string const& root)
{
    for (auto at = text.find("$ROOT"); at != std::string::npos; at = text.find("$ROOT"))
        text.replace(at, 5, root);
    return text;
}

TEST_P(DropOutcome, ReportsEveryItemInOneEvent)
{
    auto const& c = GetParam();
    // "none" leaves the context unset. An invalid id such as "bad/id" is still passed on, because
    // a context with an unusable project must behave differently from no context.
    if (c.project != "none")
        set_context(c.project);
    auto events = drop_events(c.dropped);
    // Comparing the whole list also proves that there is exactly one event, however many items
    // were accepted or refused.
    EXPECT_EQ(events, std::vector<std::string>{replace_root(c.expected, root)});
}

// Returns relative names because the parameters are built before a fixture, and with it the
// temporary directory, exists.
std::vector<std::string> ten_files()
{
    std::vector<std::string> out;
    for (int i = 0; i < 10; ++i)
        out.push_back("out/many/f" + std::to_string(i));
    return out;
}

// Good items go through although others in the same drop fail. With ten files, f0 to f7 are
// uploaded and one nameless error counts the other 10 - 8 = 2. A link dropped itself is refused,
// but links among its parents are followed: out/wslink/a.txt is listed as sub/a.txt. Emptiness
// matters just for uploads, so an empty workspace file is listed. A lone folder needs no context,
// and an unusable project id hurts only the files that must be uploaded.
INSTANTIATE_TEST_SUITE_P(
    Cases, DropOutcome,
    ::testing::Values(
        OutcomeCase{"FolderWithoutContext", {"outlink/folder"}, "none",
                    R"(desktop:drop-folder {"path":"$ROOT/out/folder"})"},
        OutcomeCase{"FolderWithFile", {"out/folder", "out/b.txt"}, "p1",
                    R"(desktop:drop-files {"workspaceFiles":[],"uploaded":["stored/b.txt:2"],"errors":[{"name":"folder","message":"同时拖入多项时仅支持文件；打开工作区请单独拖入一个文件夹。"}]})"},
        OutcomeCase{"LinkAlone", {"out/link.txt"}, "p1",
                    R"(desktop:drop-files {"workspaceFiles":[],"uploaded":[],"errors":[{"name":"link.txt","message":"不支持拖入符号链接。"}]})"},
        OutcomeCase{"LinkAmongFiles", {"out/link.txt", "out/c.txt"}, "p1",
                    R"(desktop:drop-files {"workspaceFiles":[],"uploaded":["stored/c.txt:3"],"errors":[{"name":"link.txt","message":"不支持拖入符号链接。"}]})"},
        OutcomeCase{"TenFiles", ten_files(), "p1",
                    R"(desktop:drop-files {"workspaceFiles":[],"uploaded":["stored/f0:1","stored/f1:1","stored/f2:1","stored/f3:1","stored/f4:1","stored/f5:1","stored/f6:1","stored/f7:1"],"errors":[{"name":"","message":"一次最多拖入 8 个文件，已忽略其余 2 个。"}]})"},
        OutcomeCase{"NoContext", {"out/b.txt"}, "none",
                    R"(desktop:drop-files {"workspaceFiles":[],"uploaded":[],"errors":[{"name":"","message":"当前页面暂不支持直接拖入文件，请先进入项目对话。"}]})"},
        OutcomeCase{"WorkspaceFilesEvenEmptyOrThroughALink", {"ws/sub/empty.txt", "out/wslink/a.txt"}, "p1",
                    R"(desktop:drop-files {"workspaceFiles":["sub/empty.txt","sub/a.txt"],"uploaded":[],"errors":[]})"},
        OutcomeCase{"FileThroughLinkedParentIsUploaded", {"outlink/b.txt"}, "p1",
                    R"(desktop:drop-files {"workspaceFiles":[],"uploaded":["stored/b.txt:2"],"errors":[]})"},
        OutcomeCase{"SizeLimitAndEmpty", {"out/exact.bin", "out/over.bin", "out/empty.txt"}, "p1",
                    R"(desktop:drop-files {"workspaceFiles":[],"uploaded":["stored/exact.bin:26214400"],"errors":[{"name":"over.bin","message":"文件超过 25 MiB 大小限制。"},{"name":"empty.txt","message":"不支持上传空文件。"}]})"},
        OutcomeCase{"MissingAndSpecial", {"out/gone.txt", "out/fifo"}, "p1",
                    R"(desktop:drop-files {"workspaceFiles":[],"uploaded":[],"errors":[{"name":"gone.txt","message":"无法读取文件信息。"},{"name":"fifo","message":"仅支持常规文件。"}]})"},
        OutcomeCase{"UploadFailure", {"out/fails.txt"}, "p1",
                    R"(desktop:drop-files {"workspaceFiles":[],"uploaded":[],"errors":[{"name":"fails.txt","message":"附件上传失败。"}]})"},
        OutcomeCase{"NoValidProjectStillListsWorkspaceFiles", {"out/b.txt", "ws/sub/a.txt"}, "bad/id",
                    R"(desktop:drop-files {"workspaceFiles":["sub/a.txt"],"uploaded":[],"errors":[{"name":"b.txt","message":"本地服务或当前 Project 尚未就绪，无法上传附件。"}]})"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(DropTest, AttachingSwitchedOffRefusesFilesButNotAFolder)
{
    set_context("p1", false);
    EXPECT_EQ(drop_events({"out/b.txt"}),
              std::vector<std::string>{
                  R"(desktop:drop-files {"workspaceFiles":[],"uploaded":[],"errors":[{"name":"","message":"当前页面暂不支持直接拖入文件，请先进入项目对话。"}]})"});
    // The refusal concerns the drop as a whole, so it is one error with an empty name, and it has
    // to come before any upload is tried.
    EXPECT_TRUE(upload.calls().empty());
}

TEST_F(DropTest, UploadsCarryTheProjectAndTheFileName)
{
    set_context("proj-7");
    drop_events({"out/b.txt", "out/c.txt"});
    auto calls = upload.calls();
    // An ASSERT, since the lines below index into the list. They also rely on one drop uploading
    // its files in the order they were dropped.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].project_id, "proj-7");
    EXPECT_EQ(calls[0].name, "b.txt");
    EXPECT_EQ(calls[1].name, "c.txt");
}

// While a drop is checked, the dropped name keeps changing between a plain
// file and a link to a private one: whatever the timing, only the plain
// file's bytes are ever uploaded.
TEST_F(DropTest, ANameSwappedForALinkDuringTheDropNeverUploadsTheLinksTarget)
{
    set_context("proj-7");
    // The size is the telltale: the private file has 7 bytes, while the two legitimate files have
    // 3 and 2, so an upload of 7 bytes can only have come through the link.
    make_file(path("home/secret.key"), 7);
    make_file(path("out/photo.png"), 3);
    std::filesystem::create_symlink(path("home/secret.key"), path("out/swap"));
    std::atomic<bool> stop{false};
    // RENAME_EXCHANGE swaps the two names in one atomic step. photo.png therefore exists at every
    // moment, as the file or as the link, and a drop never meets a gap that would hide the race
    // behind a missing-file error.
    std::thread swapper([&] {
        while (!stop.load())
            (void)::renameat2(AT_FDCWD, path("out/photo.png").c_str(), AT_FDCWD, path("out/swap").c_str(),
                              RENAME_EXCHANGE);
    });
    // Many rounds give the swap a chance to fall between different steps of the check. Each round
    // settles before the next, otherwise the limit on simultaneous drops would refuse some of
    // them.
    for (int i = 0; i < 300; ++i) {
        shell.play(Kind::Drop, paths({"out/photo.png", "out/b.txt"}));
        ASSERT_TRUE(shell.settle());
    }
    stop.store(true);
    swapper.join();
    std::size_t photos = 0;
    for (auto const& call : upload.calls()) {
        EXPECT_NE(call.size, 7u) << "the link's target was uploaded as " << call.name;
        photos += call.name == "photo.png";
    }
    // Without this the test could pass for the wrong reason: if every round had met the link, no
    // upload would have put the size check to use.
    EXPECT_GT(photos, 0u) << "the plain file was never caught in place";
}

// Quitting, no connected service, a page that is not the application's own,
// or a web view whose URL cannot be read: nothing at all, not even hover.
TEST_F(DropTest, NothingHappensWhileTheTargetIsNotReady)
{
    set_context("p1");
    std::vector<std::function<void()>> breakers = {
        [&] { shell.quitting->store(true); },
        [&] { shell.endpoint_slot->endpoint.store(std::nullopt); },
        [&] { ASSERT_TRUE(shell.window->webview()->navigate("http://127.0.0.1:43117/")); },
        [&] { shell.app->fail("webview.url"); },
    };
    // Each round breaks one condition, plays an enter, a leave and a drop, and then restores all
    // of the conditions whichever one was broken.
    for (std::size_t i = 0; i < breakers.size(); ++i) {
        auto const before = shell.events().size();
        breakers[i]();
        shell.play(Kind::Enter, paths({"out/b.txt"}));
        shell.play(Kind::Leave);
        shell.play(Kind::Drop, paths({"out/b.txt"}));
        EXPECT_TRUE(shell.settle());
        EXPECT_EQ(shell.events().size(), before) << "case " << i;
        EXPECT_TRUE(upload.calls().empty()) << "case " << i;
        // Ready again: the next event gets through.
        shell.quitting->store(false);
        shell.endpoint_slot->endpoint.store(fake_endpoint());
        shell.app->heal("webview.url");
        ASSERT_TRUE(shell.window->webview()->navigate("index.html"));
        shell.play(Kind::Leave);
        // Exactly one new event proves that the repair worked. Otherwise a later case could pass
        // merely because an earlier condition was still broken.
        ASSERT_EQ(shell.events().size(), before + 1) << "case " << i << " did not restore readiness";
    }
}

TEST_F(DropTest, AThirdDropWhileTwoAreUploadingIsRefused)
{
    set_context("p1");
    upload.hold();
    shell.play(Kind::Drop, paths({"out/b.txt"}));
    shell.play(Kind::Drop, paths({"out/c.txt"}));
    // The third drop must arrive while both others are inside their uploads; without this wait it
    // might come before they were under way.
    ASSERT_TRUE(upload.wait_for_waiting(2));
    EXPECT_EQ(shell.drop->active_drops(), 2u);
    shell.play(Kind::Drop, paths({"out/fails.txt"}));
    // Read without settling, which would not end while the uploads are held. The refusal must
    // therefore already be there when play() returns.
    auto events = shell.events();
    ASSERT_EQ(events.size(), 4u); // three hovers, then the refusal
    EXPECT_EQ(events[3],
              R"(desktop:drop-files {"workspaceFiles":[],"uploaded":[],"errors":[{"name":"","message":"上一个拖放操作仍在处理中，请稍后再试。"}]})");
    upload.release();
    ASSERT_TRUE(shell.settle());
    EXPECT_EQ(shell.drop->active_drops(), 0u);
    // The refused drop never reached the upload. The two held ones add one outcome each, taking
    // the events from 4 to 6.
    EXPECT_EQ(upload.calls().size(), 2u);
    EXPECT_EQ(shell.events().size(), 6u); // both held drops reported
}

// A navigation, a quit or a lost connection while a drop uploads stops it:
// the remaining files are not uploaded and nothing is reported.
TEST_F(DropTest, ADropStopsSilentlyWhenTheTargetGoesAwayMidway)
{
    set_context("p1");
    std::vector<std::function<void()>> breakers = {
        [&] { shell.generation->value.fetch_add(1); },
        [&] { shell.quitting->store(true); },
        [&] { shell.endpoint_slot->endpoint.store(std::nullopt); },
    };
    for (std::size_t i = 0; i < breakers.size(); ++i) {
        auto const calls_before = upload.calls().size();
        auto const events_before = shell.events().size();
        upload.hold();
        shell.play(Kind::Drop, paths({"out/b.txt", "out/c.txt"}));
        // The first file must be inside its upload before the target goes away, so that the drop
        // is interrupted between its two files.
        ASSERT_TRUE(upload.wait_for_waiting(1));
        breakers[i]();
        upload.release();
        ASSERT_TRUE(shell.settle());
        // The one call is b.txt, which had already begun; c.txt would have made it two.
        EXPECT_EQ(upload.calls().size(), calls_before + 1) << "case " << i;
        EXPECT_EQ(shell.events().size(), events_before + 1) << "case " << i; // the hover only
        // The generation is not set back. Later rounds still reach their upload with the raised
        // number, so a changed value stops just the drop that was running when it changed.
        shell.quitting->store(false);
        shell.endpoint_slot->endpoint.store(fake_endpoint());
    }
}

TEST_F(DropTest, TheContextIsCopiedWhenTheDropArrives)
{
    set_context("p1");
    upload.hold();
    shell.play(Kind::Drop, paths({"out/b.txt", "out/c.txt"}));
    ASSERT_TRUE(upload.wait_for_waiting(1));
    shell.drop->set_drop_context(std::nullopt); // as a navigation does
    upload.release();
    ASSERT_TRUE(shell.settle());
    // The second upload starts after the context was cleared, so two calls show that the drop
    // works from its own copy. Clearing the context alone does not stop a running drop.
    EXPECT_EQ(upload.calls().size(), 2u);
    EXPECT_EQ(shell.events().back(),
              R"(desktop:drop-files {"workspaceFiles":[],"uploaded":["stored/b.txt:2","stored/c.txt:3"],"errors":[]})");
}

} // namespace
} // namespace droptest
