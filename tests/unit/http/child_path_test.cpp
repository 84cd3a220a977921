/*
 * Checks how the PATH for child processes is put together and how installed tool versions are
 * parsed, sorted and chosen, without looking at the real machine. A path test fills a FakeLookups
 * with variables, directories and files, passes it to build_child_path or list_version_dirs and
 * compares the result, often after cutting it up with split. Nothing exists in the fake until a
 * test adds it, so a missing directory is simply one that was not listed.
 */
#include "lifecycle/child_path.h"
#include "support/case_names.h"

#include <ostream>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tessoric {
namespace {

namespace fs = std::filesystem;

// A machine described by tables: variables, directories and small files.
class FakeLookups final : public PathLookups {
public:
    // The transparent comparison lets env look up a string_view without building a string first.
    std::map<std::string, std::string, std::less<>> vars;
    // Full paths without a trailing slash. Parents are not implied: adding "/n/a/bin" does not
    // make "/n/a" a directory, so tests add both where both matter.
    std::set<std::string> dirs;
    std::map<std::string, std::string> files;

    std::optional<std::string> env(std::string_view name) const override
    {
        auto it = vars.find(name);
        return it == vars.end() ? std::nullopt : std::optional(it->second);
    }
    bool is_directory(fs::path const& path) const override { return dirs.contains(path.lexically_normal().string()); }
    std::optional<std::string> read_small_file(fs::path const& path) const override
    {
        auto it = files.find(path.lexically_normal().string());
        return it == files.end() ? std::nullopt : std::optional(it->second);
    }
    std::vector<std::string> subdirectory_names(fs::path const& dir) const override
    {
        std::vector<std::string> names;
        std::string const prefix = dir.lexically_normal().string() + "/";
        for (auto const& d : dirs) {
            // Keeps direct children only. Under "/nvm/versions/node", the entry "v1.0.0" is taken,
            // while "v1.0.0/bin" has a further slash and is skipped.
            if (d.starts_with(prefix) && d.find('/', prefix.size()) == std::string::npos) {
                names.push_back(d.substr(prefix.size()));
            }
        }
        // Directory order is arbitrary; make it the worst case for sorting.
        std::ranges::sort(names);
        return names;
    }

    void add_dirs(std::initializer_list<std::string> paths)
    {
        for (auto const& p : paths) {
            dirs.insert(p);
        }
    }
};

std::vector<std::string> split(std::string const& path)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    // The bound includes the end of the string, so empty pieces are kept: "a:" gives "a" and "",
    // and an empty path gives one empty piece. A stray colon therefore shows up in the
    // comparisons.
    while (start <= path.size()) {
        auto end = path.find(':', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        out.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// PATH is left unset for the test to fill in.
FakeLookups mac_with_homebrew()
{
    FakeLookups fake;
    fake.add_dirs({"/usr/bin", "/bin", "/usr/sbin", "/sbin", "/opt/homebrew/bin"});
    fake.vars["HOME"] = "/Users/ada";
    return fake;
}

TEST(ChildPath, SystemOnlyInheritedPathPutsToolsFirst)
{
    auto fake = mac_with_homebrew();
    fake.vars["PATH"] = "/usr/bin:/bin:/usr/sbin/:/sbin";
    // All inherited entries are system directories, so the tool directory goes before them.
    // "/usr/sbin/" keeps its spelling but counts as "/usr/sbin", which is why that is not added a
    // second time.
    EXPECT_EQ(split(build_child_path(fake)),
              (std::vector<std::string>{"/opt/homebrew/bin", "/usr/bin", "/bin", "/usr/sbin/", "/sbin"}));
}

TEST(ChildPath, UserEntriesStayInFrontAndSystemDirsAppearOnce)
{
    auto fake = mac_with_homebrew();
    // The empty piece, the dot and the relative entry are dropped. "/Users/ada/bin" stays although
    // the fake has no such directory, so inherited entries are not tested for existence as the
    // tool candidates are. The system directories not yet named follow at the end.
    fake.vars["PATH"] = "/Users/ada/bin:/usr/bin::.:relative/bin";
    EXPECT_EQ(split(build_child_path(fake)), (std::vector<std::string>{"/Users/ada/bin", "/usr/bin",
                                                                       "/opt/homebrew/bin", "/bin", "/usr/sbin",
                                                                       "/sbin"}));
}

TEST(ChildPath, MissingCandidatesAndRelativeVariablesContributeNothing)
{
    FakeLookups fake;
    fake.add_dirs({"/usr/bin", "/home/u/.nvm/current/bin", "/cargo/bin"});
    // Each variable takes a different way. The relative NVM_DIR gives way to .nvm under HOME,
    // CARGO_HOME contributes its bin, "/pnpm" is absolute but does not exist, and the empty
    // BUN_INSTALL adds nothing.
    fake.vars = {{"HOME", "/home/u"}, {"NVM_DIR", "nvm"}, {"CARGO_HOME", "/cargo"}, {"PNPM_HOME", "/pnpm"},
                 {"BUN_INSTALL", ""}};
    // No PATH at all: tools first, then the system directories that exist.
    EXPECT_EQ(build_child_path(fake), "/home/u/.nvm/current/bin:/cargo/bin:/usr/bin");
}

TEST(ChildPath, ToolDirectoriesFollowTheirFixedOrder)
{
    FakeLookups fake;
    fake.vars = {{"PATH", "/usr/bin"},
                 {"HOME", "/h"},
                 {"FNM_DIR", "/fnm"},
                 {"PNPM_HOME", "/pnpm"},
                 {"BUN_INSTALL", "/bun"},
                 {"VOLTA_HOME", "/volta"},
                 {"CARGO_HOME", "/cargo"},
                 {"UV_TOOL_BIN_DIR", "/uv"},
                 {"PIPX_BIN_DIR", "/pipx"},
                 {"NPM_CONFIG_PREFIX", "/npm"},
                 {"YARN_GLOBAL_FOLDER", "/yarn"}};
    // The fake stores these in a sorted set, so the order written here has no influence. The order
    // expected below comes from build_child_path alone.
    fake.add_dirs({"/usr/bin", "/usr/local/bin", "/h/.local/bin", "/h/Library/pnpm", "/h/.nvm/current/bin",
                   "/fnm/aliases/default/bin", "/fnm/node-versions/v20.1.0", "/fnm/node-versions/v20.1.0/installation/bin",
                   "/h/.local/share/fnm/aliases/default/bin", "/pnpm", "/bun/bin", "/volta/bin", "/cargo/bin", "/uv",
                   "/pipx", "/npm/bin", "/yarn/global/node_modules/.bin", "/yarn/bin"});
    EXPECT_EQ(split(build_child_path(fake)),
              (std::vector<std::string>{"/usr/local/bin", "/h/.local/bin", "/h/Library/pnpm", "/h/.nvm/current/bin",
                                        "/fnm/aliases/default/bin", "/fnm/node-versions/v20.1.0/installation/bin",
                                        "/h/.local/share/fnm/aliases/default/bin", "/pnpm", "/bun/bin", "/volta/bin",
                                        "/cargo/bin", "/uv", "/pipx", "/npm/bin", "/yarn/global/node_modules/.bin",
                                        "/yarn/bin", "/usr/bin"}));
}

TEST(ChildPath, ADirectoryWithAColonEmptiesTheResult)
{
    FakeLookups fake;
    fake.vars = {{"PATH", "/usr/bin"}, {"PNPM_HOME", "/odd:dir"}};
    fake.add_dirs({"/usr/bin", "/odd:dir"});
    // A colon separates entries and cannot be escaped, so "/odd:dir" would be read as two
    // directories. The whole result is given up, not just that entry.
    EXPECT_EQ(build_child_path(fake), "");
}

TEST(ChildPath, PushPathDirComparesByComponents)
{
    std::set<std::string> seen;
    std::vector<fs::path> out;
    // The first four spellings name one directory, and only the first is kept. Comparing fs::path
    // values would not be enough, since a trailing slash or a dot component makes two paths
    // unequal.
    for (auto p : {"/usr/bin", "/usr/bin/", "/usr//bin", "/usr/./bin", "/usr/sbin"}) {
        push_path_dir(seen, out, p);
    }
    EXPECT_EQ(out, (std::vector<fs::path>{"/usr/bin", "/usr/sbin"}));
}

// The name is both the input to the parser and the label of the case.
struct VersionCase {
    std::string name;
    std::optional<ToolVersion> expected;
};

// Failure lines name the case instead of dumping its bytes.
void PrintTo(VersionCase const& c, std::ostream* os) { *os << c.name; }

class ParseToolVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ParseToolVersion, Parses)
{
    auto const& c = GetParam();
    auto got = parse_tool_version(c.name);
    // Has to be fatal: the comparisons below dereference expected, which is valid only if both
    // sides hold a value.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (got) {
        EXPECT_EQ(got->major, c.expected->major) << c.name;
        EXPECT_EQ(got->minor, c.expected->minor) << c.name;
        EXPECT_EQ(got->patch, c.expected->patch) << c.name;
        EXPECT_EQ(got->release, c.expected->release) << c.name;
    }
}

// Missing parts count as zero. A suffix after a dash marks a pre-release, while one after a plus
// does not, even if it contains a dash itself. 18446744073709551615 is the largest 64-bit value;
// one more no longer fits and yields nothing instead of wrapping around.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseToolVersion,
    ::testing::Values(VersionCase{"v20.11.1", ToolVersion{20, 11, 1, true}},
                      VersionCase{"  V18 ", ToolVersion{18, 0, 0, true}},
                      VersionCase{"20.11.1-rc.1", ToolVersion{20, 11, 1, false}},
                      VersionCase{"1.2.3+build-7", ToolVersion{1, 2, 3, true}},
                      VersionCase{"18446744073709551615", ToolVersion{18446744073709551615ULL, 0, 0, true}},
                      VersionCase{"18446744073709551616", std::nullopt}, VersionCase{"1.2.3.4", std::nullopt},
                      VersionCase{"1..2", std::nullopt}, VersionCase{"vv1", std::nullopt},
                      VersionCase{"system", std::nullopt}, VersionCase{"", std::nullopt},
                      VersionCase{"1.-2", std::nullopt}),
    [](auto const& info) { return test::numbered_case_name(info.index, info.param.name); });

TEST(ListVersionDirs, NewestFirstReleasesBeforePreReleasesUnparsedLast)
{
    FakeLookups fake;
    fake.add_dirs({"/n/v18.19.0", "/n/v20.11.1", "/n/v20.11.1-rc.1", "/n/system", "/n/alpha", "/n/v9.0.0"});
    // Versions compare as numbers, so v9.0.0 comes after v18.19.0, where a text comparison would
    // put it first. Names that do not parse go last, in descending order of name.
    EXPECT_EQ(list_version_dirs(fake, "/n"),
              (std::vector<fs::path>{"/n/v20.11.1", "/n/v20.11.1-rc.1", "/n/v18.19.0", "/n/v9.0.0", "/n/system",
                                     "/n/alpha"}));
}

TEST(ListVersionDirs, AtMostSixtyFourVersionsReachThePath)
{
    FakeLookups fake;
    fake.vars = {{"PATH", "/usr/bin"}, {"NVM_DIR", "/nvm"}};
    fake.add_dirs({"/usr/bin"});
    for (int i = 0; i < 70; ++i) {
        std::string const dir = "/nvm/versions/node/v" + std::to_string(i) + ".0.0";
        fake.add_dirs({dir, dir + "/bin"});
    }
    auto parts = split(build_child_path(fake));
    // The 64 newest of the 70 versions plus "/usr/bin". Counting down from 69, index 63 holds
    // version 6, so versions 5 to 0 are the ones cut off.
    EXPECT_EQ(parts.size(), 1u + 64u);
    EXPECT_EQ(parts[0], "/nvm/versions/node/v69.0.0/bin");
    EXPECT_EQ(parts[63], "/nvm/versions/node/v6.0.0/bin");
}

struct AliasCase {
    std::string label;
    std::map<std::string, std::string> alias_files; // relative to /nvm/alias
    std::string expected_first_version_bin;         // empty: no default chosen
};

void PrintTo(AliasCase const& c, std::ostream* os) { *os << c.label; }

class DefaultAlias : public ::testing::TestWithParam<AliasCase> {};

// With versions 18.19.0, 20.9.0 and 20.11.1 installed but only 18.19.0's bin
// present among the listed ones' bins, the chosen default shows as the first
// version directory after "current".
TEST_P(DefaultAlias, SelectsTheDefaultVersion)
{
    auto const& c = GetParam();
    FakeLookups fake;
    // "/opt/bin" is not a system directory, so it stays in front as parts[0] and the first version
    // directory lands in parts[1].
    fake.vars = {{"PATH", "/opt/bin"}, {"NVM_DIR", "/nvm"}};
    fake.add_dirs({"/usr/bin", "/nvm/versions/node/v18.19.0", "/nvm/versions/node/v20.9.0",
                   "/nvm/versions/node/v20.11.1", "/nvm/versions/node/v18.19.0/bin", "/nvm/versions/node/v20.9.0/bin",
                   "/nvm/versions/node/v20.11.1/bin"});
    for (auto const& [name, text] : c.alias_files) {
        fake.files["/nvm/alias/" + name] = text;
    }
    auto parts = split(build_child_path(fake));
    // Without a usable default the versions simply run newest first, so v20.11.1 leads.
    std::string const expected = c.expected_first_version_bin.empty() ? "/nvm/versions/node/v20.11.1/bin"
                                                                      : c.expected_first_version_bin;
    ASSERT_GE(parts.size(), 2u);
    EXPECT_EQ(parts[1], expected) << c.label;
    // The five are "/opt/bin", three versions and "/usr/bin". A default that was moved to the
    // front but also left in its old place would make six.
    EXPECT_EQ(parts.size(), 5u) << c.label; // each version once
}

// The chain that is too long ends at v18.19.0, so following it to the end would show as a
// different first entry. The two chains differ by one link: a1 to a8 resolves, a1 to a9 does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultAlias,
    ::testing::Values(
        AliasCase{"major only picks the newest 20", {{"default", "20\n"}}, "/nvm/versions/node/v20.11.1/bin"},
        AliasCase{"exact with v", {{"default", "v18.19.0"}}, "/nvm/versions/node/v18.19.0/bin"},
        AliasCase{"exact without v", {{"default", " 20.9.0 "}}, "/nvm/versions/node/v20.9.0/bin"},
        AliasCase{"major.minor prefix", {{"default", "20.9"}}, "/nvm/versions/node/v20.9.0/bin"},
        AliasCase{"follows lts/iron", {{"default", "lts/iron"}, {"lts/iron", "v18.19.0"}},
                  "/nvm/versions/node/v18.19.0/bin"},
        AliasCase{"node means newest", {{"default", "node"}}, "/nvm/versions/node/v20.11.1/bin"},
        AliasCase{"self-naming alias ends without default", {{"default", "loop"}, {"loop", "loop"}}, ""},
        AliasCase{"parent jump refused", {{"default", "../x"}, {"../x", "v18.19.0"}}, ""},
        AliasCase{"absolute refused", {{"default", "/etc/x"}}, ""},
        AliasCase{"chain of nine is too long",
                  {{"default", "a1"}, {"a1", "a2"}, {"a2", "a3"}, {"a3", "a4"}, {"a4", "a5"}, {"a5", "a6"},
                   {"a6", "a7"}, {"a7", "a8"}, {"a8", "a9"}, {"a9", "v18.19.0"}},
                  ""},
        AliasCase{"chain of eight resolves",
                  {{"default", "a1"}, {"a1", "a2"}, {"a2", "a3"}, {"a3", "a4"}, {"a4", "a5"}, {"a5", "a6"},
                   {"a6", "a7"}, {"a7", "a8"}, {"a8", "v18.19.0"}},
                  "/nvm/versions/node/v18.19.0/bin"}),
    [](auto const& info) {
        // Test names may hold only letters, digits and underscores, so "major.minor prefix"
        // becomes "major_minor_prefix". Labels must stay distinct after this replacement.
        std::string name = info.param.label;
        std::ranges::replace_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

TEST(ChildPath, RelativeNvmDirFallsBackToHome)
{
    FakeLookups fake;
    fake.vars = {{"PATH", "/usr/bin"}, {"HOME", "/h"}, {"NVM_DIR", "relative/nvm"}};
    // The relative directory is present in the fake as well, so its absence from the result shows
    // that it was rejected and not merely missing.
    fake.add_dirs({"/usr/bin", "/h/.nvm/current/bin", "relative/nvm/current/bin"});
    EXPECT_EQ(build_child_path(fake), "/h/.nvm/current/bin:/usr/bin");
}

} // namespace
} // namespace tessoric
