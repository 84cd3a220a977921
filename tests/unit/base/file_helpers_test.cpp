/*
 * Exercises atomic file writing, the opening of regular files and the comparison of path texts.
 * The file tests each prepare a fresh temporary directory, call the helper and then look at the
 * returned value and at what is on disk. The path comparison is driven by a table of texts, for
 * which no files are created.
 */
#include "base/file_helpers.h"
#include "support/case_names.h"
#include "support/temp_dir.h"

#include <ostream>

#include <gtest/gtest.h>

#include <regex>

namespace tessoric {
namespace {

using test::TempDir;

TEST(WriteFileAtomically, ReplacesRegularFileAndLeavesNoTemporary)
{
    TempDir dir;
    auto target = dir / "desktop-close-behavior.json";
    test::write_text(target, "old");
    ASSERT_TRUE(write_file_atomically(target, "new contents"));
    EXPECT_EQ(test::read_text(target), "new contents");
    // A leftover temporary beside the target would appear as an entry with another name and fail
    // here.
    for (auto const& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename(), "desktop-close-behavior.json");
    }
}

TEST(WriteFileAtomically, CreatesMissingParents)
{
    TempDir dir;
    // Neither "a" nor "a/b" exists yet, so the write has to create two levels.
    auto target = dir / "a/b/c.json";
    ASSERT_TRUE(write_file_atomically(target, "{}"));
    EXPECT_EQ(test::read_text(target), "{}");
}

TEST(WriteFileAtomically, RefusesSymlinkAndDirectoryTargets)
{
    TempDir dir;
    test::write_text(dir / "real", "kept");
    // The link leads to a real file. Writing through it would change "kept", and renaming over it
    // would destroy the link; the two checks after the loop rule out both.
    std::filesystem::create_symlink(dir / "real", dir / "link");
    std::filesystem::create_directory(dir / "folder");
    for (auto const* name : {"link", "folder"}) {
        auto result = write_file_atomically(dir / name, "x");
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error().kind, IoError::Kind::InvalidData);
        EXPECT_EQ(result.error().message(), "destination is not a supported regular file");
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_EQ(test::read_text(dir / "real"), "kept");
}

TEST(WriteFileAtomically, RepeatedWritesLeaveOneFile)
{
    TempDir dir;
    ASSERT_TRUE(write_file_atomically(dir / "f", "1"));
    ASSERT_TRUE(write_file_atomically(dir / "f", "2"));
    // One entry holding "2" shows that the second write replaced the first and left nothing beside
    // it.
    int count = 0;
    for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator(dir.path())) {
        ++count;
    }
    EXPECT_EQ(count, 1);
    EXPECT_EQ(test::read_text(dir / "f"), "2");
}

TEST(OpenRegularFile, AcceptsOnlyPlainFiles)
{
    TempDir dir;
    test::write_text(dir / "plain", "abc");
    // The link's target is itself acceptable, so a refusal can only be due to the link.
    std::filesystem::create_symlink(dir / "plain", dir / "link");
    std::filesystem::create_directory(dir / "folder");

    auto plain = open_regular_file(dir / "plain");
    ASSERT_TRUE(plain);
    // The argument is an upper limit: asking for 10 bytes of a 3-byte file is a success with 3.
    EXPECT_EQ(plain->read_up_to(10).value(), "abc");

    for (auto const* name : {"link", "folder"}) {
        auto result = open_regular_file(dir / name);
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error().message(), "not a supported regular file");
    }
    // A missing file must stay distinguishable from one of the wrong type, so this error is tested
    // by is_not_found().
    auto missing = open_regular_file(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is_not_found());
}

TEST(OpenRegularFile, ReadUpToReportsTruncation)
{
    TempDir dir;
    test::write_text(dir / "f", "0123456789");
    auto file = open_regular_file(dir / "f");
    ASSERT_TRUE(file);
    // Starts false, so only the call can make it true: 4 of 10 bytes are read and 6 remain.
    bool truncated = false;
    EXPECT_EQ(file->read_up_to(4, &truncated).value(), "0123");
    EXPECT_TRUE(truncated);
}

struct SamePathCase {
    char const* name;
    char const* a;
    char const* b;
    bool same;
};

// Failure lines name the case instead of dumping its bytes.
void PrintTo(SamePathCase const& c, std::ostream* os) { *os << c.name; }

class SamePath : public ::testing::TestWithParam<SamePathCase> {};

TEST_P(SamePath, ComparesNormalizedText)
{
    auto const& c = GetParam();
    EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

// Several pairs are identical and still expected to differ: relative, empty, parent-jumping and
// invalid UTF-8 texts are refused, not compared. A trailing slash is ignored but a double slash
// inside is not collapsed. "/a/..b" passes because "..b" is an ordinary name, not a parent step.
// ByName turns the labels into test names, so each must be unique within the table.
INSTANTIATE_TEST_SUITE_P(Cases, SamePath,
    ::testing::Values(SamePathCase{"trailing_slash", "/srv/project/", "/srv/project", true},
                      SamePathCase{"double_slash", "/srv//project", "/srv/project", false},
                      SamePathCase{"parent_jump", "/srv/../srv", "/srv/../srv", false},
                      SamePathCase{"relative", "work/project", "work/project", false},
                      SamePathCase{"empty", "", "", false},
                      SamePathCase{"root", "/", "/", true},
                      SamePathCase{"dots_inside_a_name", "/a/..b", "/a/..b", true},
                      SamePathCase{"invalid_utf8", "/bad\xff", "/bad\xff", false}),
    test::ByName());

} // namespace
} // namespace tessoric
