// Which drags the window keeps: only files from outside the web view; links,
// images and text, and anything dragged out of the page itself, go to the page.

#include <ostream>

#include <gtest/gtest.h>

#include "framework/drag_claim.h"
#include "support/case_names.h"

namespace tessoric::framework {
namespace {

using Paths = std::vector<std::filesystem::path>;

struct ClaimCase {
    char const* name;
    std::string uri_list;
    // True overrules the list: even a good local file is then left to the page.
    bool from_web_view;
    // Nothing here hands the drag to the page. An empty or comment-only list gives this too, not
    // an empty set of paths.
    std::optional<Paths> claimed;
};

// Failure lines name the case instead of dumping its bytes.
void PrintTo(ClaimCase const& c, std::ostream* os) { *os << c.name; }

class DragClaim : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(DragClaim, KeepsOnlyLocalFilesFromOutside)
{
    auto const& c = GetParam();
    EXPECT_EQ(claimed_file_paths(c.uri_list, c.from_web_view), c.claimed);
}

// A list is claimed whole or not at all: one link among files drops them all. Lines may end in
// CRLF, LF or the end of the text, lines starting with # are skipped, and the scheme may be in
// upper case. Escapes are decoded into bytes, so %20 becomes a space and %E9%A1%B9 the single
// character 项. An encoded NUL, a cut escape such as %2, a query or a host other than localhost
// rules the list out.
INSTANTIATE_TEST_SUITE_P(
    Cases, DragClaim,
    ::testing::Values(
        ClaimCase{"files_from_a_file_manager", "file:///home/u/a.txt\r\nfile:///home/u/b%20c.png\r\n", false,
                  Paths{"/home/u/a.txt", "/home/u/b c.png"}},
        ClaimCase{"localhost_and_comment_lines", "# from the desktop\nfile://localhost/tmp/x\n", false,
                  Paths{"/tmp/x"}},
        ClaimCase{"upper_case_scheme_and_utf8", "FILE:///srv/%E9%A1%B9%E7%9B%AE.md", false,
                  Paths{"/srv/项目.md"}},
        ClaimCase{"a_link_from_another_program", "https://example.com/page\r\n", false, std::nullopt},
        ClaimCase{"an_image_from_a_browser", "https://example.com/cat.png", false, std::nullopt},
        ClaimCase{"files_mixed_with_a_link", "file:///a\r\nhttps://example.com/\r\n", false, std::nullopt},
        ClaimCase{"a_file_dragged_out_of_the_page", "file:///home/u/a.txt", true, std::nullopt},
        ClaimCase{"a_file_on_another_host", "file://server/share/a.txt", false, std::nullopt},
        ClaimCase{"an_encoded_nul", "file:///a%00b", false, std::nullopt},
        ClaimCase{"a_broken_escape", "file:///a%2", false, std::nullopt},
        ClaimCase{"a_query", "file:///a?b", false, std::nullopt},
        ClaimCase{"text_that_is_no_uri", "just some words", false, std::nullopt},
        ClaimCase{"nothing", "", false, std::nullopt},
        ClaimCase{"only_comments", "# nothing\r\n", false, std::nullopt}),
    test::ByName());

} // namespace
} // namespace tessoric::framework
