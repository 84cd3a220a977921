/*
 * Checks how the end of web-lifecycle.jsonl is read and how two questions about a service are
 * answered from it. read_lifecycle_tail gives the whole lines within the last lifecycle_tail_limit
 * bytes, or no text if the file cannot be used, and then both questions are answered with false.
 * lifecycle_has_listener_closed looks at the newest readable record, whichever service it names,
 * while lifecycle_has_finish_accepted also accepts a match on an earlier line.
 */
#include "lifecycle/lifecycle_log.h"
#include "support/temp_dir.h"

#include <ostream>

#include <gtest/gtest.h>

namespace tessoric {
namespace {

using test::TempDir;

// The arguments go in unescaped, so they must hold no quotes or backslashes.
std::string line(std::string_view service_id, std::string_view event)
{
    return std::string(R"({"service_id":")") + std::string(service_id) + R"(","event":")" + std::string(event)
        + "\"}\n";
}

void write_log(TempDir const& dir, std::string const& text) { test::write_text(dir / "web-lifecycle.jsonl", text); }

TEST(LifecycleTail, MissingOrNotRegularGivesNoText)
{
    TempDir dir;
    EXPECT_FALSE(read_lifecycle_tail(dir.path()));
    std::filesystem::create_directory(dir / "web-lifecycle.jsonl");
    EXPECT_FALSE(read_lifecycle_tail(dir.path()));

    TempDir linked;
    test::write_text(linked / "real.jsonl", line("s", "listener_closed"));
    // The link leads to a good log with a matching event, yet it is refused: the path itself has
    // to be a regular file.
    std::filesystem::create_symlink(linked / "real.jsonl", linked / "web-lifecycle.jsonl");
    EXPECT_FALSE(read_lifecycle_tail(linked.path()));
    EXPECT_FALSE(lifecycle_has_listener_closed(linked.path(), "s"));
}

TEST(LifecycleTail, InvalidUtf8InsideTheWindowGivesNoText)
{
    TempDir dir;
    // The bad bytes sit on a line of their own, but they void the whole tail, including the good
    // line before them.
    write_log(dir, line("s", "finish_accepted") + "\xff\xfe\n");
    EXPECT_FALSE(read_lifecycle_tail(dir.path()));
    EXPECT_FALSE(lifecycle_has_finish_accepted(dir.path(), "s"));
}

// A long log whose 65,536-byte window begins inside a three-byte character:
// the cut line is dropped and the rest still counts.
TEST(LifecycleTail, WindowStartingInsideACharacterStillReads)
{
    TempDir dir;
    std::string const last = line("svc", "finish_accepted");
    std::string filler = R"({"note":")";
    // Place a Chinese character so that the window starts on its second byte.
    std::size_t const before_window = 100;
    // The prefix is 9 bytes, so 90 letters bring the text to 99 bytes and the character takes
    // bytes 99 to 101. The body is then 102 bytes long and window_start is 100, the character's
    // second byte.
    std::string head(before_window - filler.size() - 1, 'a');
    std::string body = filler + head + "中"; // "中" spans the window's edge
    std::size_t window_start = body.size() - 2;
    // From window_start on come 2 bytes of the character, this filler, 3 bytes of closing text and
    // the last line, which add up to the limit.
    std::string rest(lifecycle_tail_limit - 2 - 3 - last.size(), 'b');
    std::string text = body + rest + "\"}\n" + last;
    ASSERT_EQ(text.size() - window_start, lifecycle_tail_limit);
    write_log(dir, text);

    auto tail = read_lifecycle_tail(dir.path());
    ASSERT_TRUE(tail);
    EXPECT_EQ(*tail, last);
    EXPECT_TRUE(lifecycle_has_finish_accepted(dir.path(), "svc"));
}

TEST(LifecycleTail, LineStartingExactlyAtTheWindowIsKept)
{
    TempDir dir;
    std::string const newest = line("svc", "listener_closed");
    std::string first = R"({"service_id":"svc","event":"finish_accepted","pad":")";
    // The padding makes this line and the newest one fill the window exactly; the 3 counts the
    // closing quote, brace and newline. The 501 bytes before them end in a newline, so the window
    // opens on a whole line, which must not be dropped as if it were cut.
    first += std::string(lifecycle_tail_limit - first.size() - 3 - newest.size(), 'x') + "\"}\n";
    std::string text = std::string(500, 'z') + "\n" + first + newest;
    write_log(dir, text);
    auto tail = read_lifecycle_tail(dir.path());
    ASSERT_TRUE(tail);
    EXPECT_EQ(*tail, first + newest);
    EXPECT_TRUE(lifecycle_has_finish_accepted(dir.path(), "svc"));
}

struct ReaderCase {
    char const* name;
    std::string log;
    bool listener_closed;
    bool finish_accepted;
};

// Failure lines name the case instead of dumping its bytes.
void PrintTo(ReaderCase const& c, std::ostream* os) { *os << c.name; }

class LifecycleReaders : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(LifecycleReaders, AnswerForServiceSvc)
{
    TempDir dir;
    write_log(dir, GetParam().log);
    EXPECT_EQ(lifecycle_has_listener_closed(dir.path(), "svc"), GetParam().listener_closed);
    EXPECT_EQ(lifecycle_has_finish_accepted(dir.path(), "svc"), GetParam().finish_accepted);
}

// A newer record of another service turns the listener answer to false but leaves the finish
// answer true. Blank, cut-off and non-JSON lines are passed over, so a half-written last line does
// not hide the record before it. A numeric service_id matches nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, LifecycleReaders,
    ::testing::Values(
        ReaderCase{"empty", "", false, false},
        ReaderCase{"newest_is_listener_closed", line("svc", "started") + line("svc", "listener_closed"), true, false},
        ReaderCase{"other_service_newer", line("svc", "listener_closed") + line("other", "started"), false, false},
        ReaderCase{"garbage_after_newest_skipped",
                   line("svc", "listener_closed") + "not json\n\n{\"cut", true, false},
        ReaderCase{"crlf_line_end",
                   line("svc", "finish_accepted") + R"({"service_id":"svc","event":"listener_closed"})" "\r\n",
                   true, true},
        ReaderCase{"finish_of_svc_before_later_events",
                   line("svc", "finish_accepted") + line("svc", "listener_closed") + line("other", "x"), false, true},
        ReaderCase{"finish_of_other_service_only", line("other", "finish_accepted"), false, false},
        ReaderCase{"non_object_and_wrong_types",
                   "[1]\n{\"service_id\":1,\"event\":\"finish_accepted\"}\n\"svc\"\n", false, false}),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace tessoric
