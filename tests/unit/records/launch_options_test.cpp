/*
 * Runs parse_launch_options on word lists and checks both the answer and what it leaves on disk. A
 * parameterized table covers the words, expecting either an exact message or a project id; the
 * tests after it cover default, explicit and smoke directories, their permissions and the refusal
 * of links. Parsing creates directories, so the tests work in temporary ones. The tests that
 * change the current directory or TMPDIR restore it before their first assertion, because both
 * belong to the whole process.
 */
#include "base/launch_options.h"
#include "support/temp_dir.h"

#include <ostream>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tessoric {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// The messages are compared in full, so a change of wording in the parser has to be made here as
// well.
constexpr char unsupported[] = "支持 --workspace、--private-state、--project、--agent-config-root 或独立的 --smoke。";
constexpr char missing_value[] = "启动参数缺少值。";
constexpr char duplicate[] = "启动参数重复。";
constexpr char smoke_alone[] = "--smoke 必须单独使用，不能连接真实工作区。";
constexpr char project_text[] = "Project 标识必须是有效文本。";
constexpr char project_rule[] = "Project 标识须为 1–64 位字母、数字、横线或下划线，并以字母或数字开头。";
constexpr char agent_path[] = "渠道目录必须是没有上级跳转的绝对路径。";
constexpr char create_failed[] = "无法创建工作区或私有状态目录。";
constexpr char parent_secure[] = "无法设置私有状态父目录权限。";
constexpr char private_state_link[] = "私有状态目录必须是常规目录，不能是符号链接。";
constexpr char agent_secure[] = "无法设置渠道配置目录权限。";

// Follows links, as stat does. The mask drops the file type and keeps the permission bits with
// setuid, setgid and sticky: a directory stored as 040700 gives 0700. If stat fails, the zeroed
// struct makes the result 0.
unsigned mode_of(fs::path const& path)
{
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

std::expected<LaunchOptions, std::string> parse(std::vector<std::string> const& words, fs::path const& data)
{
    return parse_launch_options(words, data);
}

// ---- The words themselves: one table ----

struct ArgumentsCase {
    std::string name;
    std::vector<std::string> words;
    // Doubles as the switch between the two kinds of case: with a message the parse must fail with
    // exactly that text, without one it must succeed and yield the project below.
    std::string message; // empty: accepted
    // Cases that pass no project id rely on this being the parser's own default.
    std::string project = "first-tess";
};

// Failure lines name the case instead of dumping its bytes.
void PrintTo(ArgumentsCase const& c, std::ostream* os) { *os << c.name; }

class LaunchArguments : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(LaunchArguments, MessageOrProject)
{
    auto const& c = GetParam();
    // An accepted parse creates directories, so each case gets its own place and cannot be
    // affected by the one before.
    TempDir data;
    auto result = parse(c.words, data.path());
    if (c.message.empty()) {
        // A fatal check, because the next line dereferences the result.
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->project_id, c.project);
    } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.message);
    }
}

std::vector<std::string> project(std::string id) { return {"--project", std::move(id)}; }

// Some rows differ in small ways. A value starting with two dashes counts as missing, while "-a"
// is taken as a value and then fails the project rule. Giving the same value twice is still a
// duplicate. "caf\xC3\xA9" is valid UTF-8 and fails for its letter; "a\xFF" is not UTF-8 and gets
// the message about text. Combining --smoke with --project is refused in either order, but --smoke
// given twice counts as unsupported.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchArguments,
    testing::Values(
        ArgumentsCase{"none", {}, ""},
        ArgumentsCase{"plain_word", {"workspace"}, unsupported},
        ArgumentsCase{"equals_form", {"--project=a"}, unsupported},
        ArgumentsCase{"misspelled", {"--Project", "a"}, unsupported},
        ArgumentsCase{"smoke_twice", {"--smoke", "--smoke"}, unsupported},
        ArgumentsCase{"smoke_with_project", {"--smoke", "--project", "x"}, smoke_alone},
        ArgumentsCase{"project_before_smoke", {"--project", "x", "--smoke"}, smoke_alone},
        ArgumentsCase{"value_missing_at_end", {"--project"}, missing_value},
        ArgumentsCase{"value_is_next_option", {"--workspace", "--project", "a"}, missing_value},
        ArgumentsCase{"value_begins_with_dashes", {"--project", "--x"}, missing_value},
        ArgumentsCase{"project_twice_same", {"--project", "a", "--project", "a"}, duplicate},
        ArgumentsCase{"project_one_letter", project("a"), "", "a"},
        ArgumentsCase{"project_64", project(std::string(64, 'p')), "", std::string(64, 'p')},
        ArgumentsCase{"project_mixed", project("A1-b_2"), "", "A1-b_2"},
        ArgumentsCase{"project_empty", project(""), project_rule},
        ArgumentsCase{"project_65", project(std::string(65, 'p')), project_rule},
        ArgumentsCase{"project_leading_hyphen", project("-a"), project_rule},
        ArgumentsCase{"project_leading_underscore", project("_a"), project_rule},
        ArgumentsCase{"project_dot", project("a.b"), project_rule},
        ArgumentsCase{"project_accented", project("caf\xC3\xA9"), project_rule},
        ArgumentsCase{"project_not_utf8", project("a\xFF"), project_text},
        ArgumentsCase{"agent_relative", {"--agent-config-root", "agents"}, agent_path},
        ArgumentsCase{"agent_parent_jump", {"--agent-config-root", "/tmp/a/../b"}, agent_path},
        // Option checks come in order: an unsupported word beats a later duplicate.
        ArgumentsCase{"first_failure_wins", {"--x", "--project", "a", "--project", "a"}, unsupported}),
    [](auto const& info) { return info.param.name; });

// ---- Directories ----

TEST(LaunchOptions, DefaultsUnderDataDirectory)
{
    TempDir data;
    fs::create_directories(data / "Tessoric/state");
    ::chmod((data / "Tessoric/state").c_str(), 0755); // an existing parent is tightened too
    auto result = parse({}, data.path());
    ASSERT_TRUE(result) << result.error();
    // Workspace and private state come back with links resolved, so the expected base must be
    // resolved too; a temporary path may itself run through a link.
    auto base = fs::canonical(data.path()) / "Tessoric";
    EXPECT_EQ(result->workspace, base / "workspaces/first-tess");
    EXPECT_EQ(result->private_state, base / "state/first-tess");
    // The channel directory is expected as built from the data path, not resolved, and the next
    // line shows that parsing does not create it.
    EXPECT_EQ(result->agent_config_root, data.path() / "Tessoric/agent-config");
    EXPECT_FALSE(fs::exists(result->agent_config_root));
    EXPECT_TRUE(fs::is_directory(result->workspace));
    EXPECT_EQ(mode_of(base / "state"), 0700u);
    EXPECT_EQ(mode_of(result->private_state), 0700u);
    EXPECT_FALSE(result->smoke);
    EXPECT_EQ(result->smoke_dir, nullptr);
}

TEST(LaunchOptions, SmokeLivesInATemporaryDirectoryThatGoesAway)
{
    TempDir data;
    // Declared outside the block so that the path can still be checked after the options that own
    // the directory are gone.
    fs::path smoke_base;
    {
        auto result = parse({"--smoke"}, data.path());
        ASSERT_TRUE(result) << result.error();
        ASSERT_NE(result->smoke_dir, nullptr);
        smoke_base = fs::canonical(result->smoke_dir->path());
        EXPECT_TRUE(result->smoke);
        EXPECT_EQ(result->project_id, "desktop-smoke");
        EXPECT_TRUE(smoke_base.filename().native().starts_with("tessoric-desktop-smoke-"));
        // The name is the prefix followed by exactly six more characters.
        EXPECT_EQ(smoke_base.filename().native().size(), std::string("tessoric-desktop-smoke-").size() + 6);
        EXPECT_EQ(result->workspace, smoke_base / "workspaces/desktop-smoke");
        EXPECT_EQ(result->private_state, smoke_base / "state/desktop-smoke");
        EXPECT_EQ(result->agent_config_root, result->smoke_dir->path() / "agent-config");
        auto copy = *result; // copies share the directory
        // Replacing the result with an error destroys its options, but the copy still holds the
        // shared directory. It must exist until the copy goes too, at the end of the block.
        result = std::unexpected(std::string());
        EXPECT_TRUE(fs::exists(smoke_base));
    }
    EXPECT_FALSE(fs::exists(smoke_base));
    // A smoke run must leave the real data directory untouched.
    EXPECT_FALSE(fs::exists(data / "Tessoric"));
}

TEST(LaunchOptions, SmokeDirectoryFailureAndRemoval)
{
    TempDir tmp;
    auto saved = std::getenv("TMPDIR");
    // Copied at once, because setenv may invalidate the pointer that getenv returned. Whether the
    // variable was set at all is remembered in saved.
    std::string saved_value = saved ? saved : "";
    ::setenv("TMPDIR", (tmp / "missing-temp").c_str(), 1);
    auto result = parse({"--smoke"}, tmp.path());
    saved ? ::setenv("TMPDIR", saved_value.c_str(), 1) : ::unsetenv("TMPDIR");
    // TMPDIR is already restored here, so a failing assertion that leaves the test cannot spoil
    // later ones.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "无法创建临时验收目录。");
    // Neither the missing temporary directory nor any default directory may have been made on the
    // way to the error.
    EXPECT_TRUE(fs::is_empty(tmp.path()));

    // A failing parse drops its record, and the record's smoke directory goes with
    // everything in it.
    fs::create_directories(tmp / "smoke/state/desktop-smoke");
    test::write_text(tmp / "smoke/state/desktop-smoke/desktop-x.json", "{}");
    { SmokeDir dir(tmp / "smoke"); }
    EXPECT_FALSE(fs::exists(tmp / "smoke"));
}

TEST(LaunchOptions, ExplicitDirectoriesAreCanonicalAndSecured)
{
    TempDir data;
    TempDir outside;
    fs::create_directories(outside / "parent");
    ::chmod((outside / "parent").c_str(), 0755);
    auto cwd = fs::current_path();
    // The relative path "rel/ws" is resolved against the current directory, so this has to change
    // before parsing. It is put back right after, ahead of the assertions.
    fs::current_path(outside.path());
    auto result = parse({"--workspace", "rel/ws", "--private-state", (outside / "parent/state/").native(),
                         "--agent-config-root", (outside / "agents").native()},
                        data.path());
    fs::current_path(cwd);
    ASSERT_TRUE(result) << result.error();
    auto root = fs::canonical(outside.path());
    EXPECT_EQ(result->workspace, root / "rel/ws");
    // The trailing slash given on input is gone in the result.
    EXPECT_EQ(result->private_state, root / "parent/state");
    EXPECT_EQ(mode_of(result->private_state), 0700u);
    EXPECT_EQ(mode_of(outside / "parent"), 0755u) << "a parent outside the base keeps its mode";
    EXPECT_FALSE(fs::exists(outside / "agents"));
}

TEST(LaunchOptions, ExistingAgentConfigIsSecuredButALinkOrFileIsRefused)
{
    TempDir data;
    fs::create_directories(data / "agents");
    ::chmod((data / "agents").c_str(), 0755);
    auto ok = parse({"--agent-config-root", (data / "agents").native()}, data.path());
    ASSERT_TRUE(ok) << ok.error();
    // Parsing tightened the existing directory from 0755 to 0700. Unlike a missing one, which is
    // left uncreated, it is changed on disk.
    EXPECT_EQ(mode_of(data / "agents"), 0700u);

    // The link leads to the directory that was just accepted, so the refusal is due to the link
    // itself and not to its target.
    fs::create_directory_symlink(data / "agents", data / "agents-link");
    test::write_text(data / "agents-file", "x");
    for (auto const* name : {"agents-link", "agents-file"}) {
        auto result = parse({"--agent-config-root", (data / name).native()}, data.path());
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error(), agent_secure);
    }
}

TEST(LaunchOptions, PrivateStateMustBeARealDirectory)
{
    TempDir data;
    fs::create_directories(data / "real");
    fs::create_directory_symlink(data / "real", data / "link");
    auto linked = parse({"--private-state", (data / "link").native()}, data.path());
    ASSERT_FALSE(linked);
    // A link has its own message, even when it leads to a real directory. A plain file in the same
    // place, below, fails earlier as a directory that cannot be created.
    EXPECT_EQ(linked.error(), private_state_link);

    test::write_text(data / "file", "x");
    auto file = parse({"--private-state", (data / "file").native()}, data.path());
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), create_failed);

    // Inside the base, the parent is secured too: a link there is refused.
    fs::create_directories(data / "Tessoric");
    fs::create_directory_symlink(data / "real", data / "Tessoric/state");
    // With no words given, the private state would be Tessoric/state/first-tess, which puts the
    // link in the position of its parent.
    auto parent = parse({}, data.path());
    ASSERT_FALSE(parent);
    EXPECT_EQ(parent.error(), parent_secure);
}

TEST(LaunchOptions, HelpersAndWorkspaceCreationFailure)
{
    EXPECT_TRUE(has_parent_jump("/a/../b"));
    EXPECT_TRUE(has_parent_jump(".."));
    // Whole path components are compared: "..b" and "c." contain dots but neither is a jump to the
    // parent.
    EXPECT_FALSE(has_parent_jump("/a/..b/c."));
    // These helpers merely join paths; /base does not have to exist.
    EXPECT_EQ(default_workspace_dir("/base", "p"), fs::path("/base/workspaces/p"));
    EXPECT_EQ(default_private_state_dir("/base", "p"), fs::path("/base/state/p"));

    TempDir data;
    // A plain file where a parent directory is needed makes creating the workspace fail.
    test::write_text(data / "blocker", "x");
    auto result = parse({"--workspace", (data / "blocker/ws").native()}, data.path());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), create_failed);
}

} // namespace
} // namespace tessoric
