/*
 * Checks how the service program and the web directory are found from a resource directory and the
 * path of the desktop program. Each test lays out a small install in its own temporary directory;
 * the broken cases damage that copy first and then run the same lookup. The last tests turn to a
 * missing program directory and to the helpers that describe the running process. The expected
 * error texts are compared in full, so a change of wording must be made here too.
 */
#include "lifecycle/service_files.h"
#include "support/temp_dir.h"

#include <ostream>

#include <gtest/gtest.h>

namespace tessoric {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// One sentence covers all the kinds of damage below, so the error does not tell which file was at
// fault.
constexpr char missing[] = "桌面服务或 Web 资源缺失，请先运行 npm --prefix desktop run prepare:app。";

// An install laid out like the build tree: bin/ beside share/tessoric/web.
struct Install {
    // Must stay ahead of bin and resources: members are initialised in the order they are
    // declared, and both paths are built from dir.
    TempDir dir;
    fs::path bin = dir / "bin";
    fs::path resources = dir / "share/tessoric";

    Install()
    {
        for (auto const* name : {"tessoric-desktop", "tessoric-web", "tessoric-bridge"}) {
            test::write_text(bin / name, "#!/bin/sh\n");
        }
        test::write_text(resources / "web/index.html", "<!doctype html>");
    }

    ServiceFilesResult locate() const { return locate_service_files(resources, bin / "tessoric-desktop"); }
};

TEST(ServiceFiles, FoundAsLaidOut)
{
    Install install;
    auto files = install.locate();
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(files->service_executable, install.bin / "tessoric-web");
    EXPECT_EQ(files->web_dir, install.resources / "web");
}

// The function changes a complete install in place, so each case shows just the one thing that is
// wrong.
struct BrokenCase {
    std::string name;
    std::function<void(Install&)> damage;
};

// Failure lines name the case instead of dumping its bytes.
void PrintTo(BrokenCase const& c, std::ostream* os) { *os << c.name; }

class ServiceFilesBroken : public testing::TestWithParam<BrokenCase> {};

TEST_P(ServiceFilesBroken, ReportMissingFiles)
{
    Install install;
    GetParam().damage(install);
    auto files = install.locate();
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error(), missing);
}

// Moves the real entry aside and leaves a link under its old name. The content can still be
// reached through that link, so a lookup that followed links would succeed and the case would
// fail. The rename has to come first, since a link cannot be created over an existing name.
void relink(fs::path const& path, fs::path const& target)
{
    fs::rename(path, target);
    fs::create_symlink(target, path);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceFilesBroken,
    testing::Values(
        BrokenCase{"no_bridge", [](Install& i) { fs::remove(i.bin / "tessoric-bridge"); }},
        BrokenCase{"no_service", [](Install& i) { fs::remove(i.bin / "tessoric-web"); }},
        BrokenCase{"service_is_link_beside",
                   [](Install& i) { relink(i.bin / "tessoric-web", i.bin / "tessoric-web-real"); }},
        BrokenCase{"bridge_is_directory",
                   [](Install& i) {
                       // The file has to go first, because create_directory does not replace one.
                       fs::remove(i.bin / "tessoric-bridge");
                       fs::create_directory(i.bin / "tessoric-bridge");
                   }},
        BrokenCase{"web_is_link", [](Install& i) { relink(i.resources / "web", i.resources / "web-real"); }},
        BrokenCase{"index_is_link",
                   [](Install& i) { relink(i.resources / "web/index.html", i.resources / "web/real.html"); }},
        BrokenCase{"no_index", [](Install& i) { fs::remove(i.resources / "web/index.html"); }},
        BrokenCase{"no_resources", [](Install& i) { fs::remove_all(i.resources); }}),
    [](auto const& info) { return info.param.name; });

TEST(ServiceFiles, InstallReachedThroughALinkIsAccepted)
{
    Install install;
    TempDir elsewhere;
    // Here the link lies above the install, and the files inside it are real. Only a link at a
    // checked entry is refused, and the paths returned keep the spelling through the link instead
    // of the resolved one.
    fs::create_directory_symlink(install.dir.path(), elsewhere / "app");
    auto files = locate_service_files(elsewhere / "app/share/tessoric", elsewhere / "app/bin/tessoric-desktop");
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(files->service_executable, elsewhere / "app/bin/tessoric-web");
    EXPECT_EQ(files->web_dir, elsewhere / "app/share/tessoric/web");
}

TEST(ServiceFiles, NoExecutableDirectory)
{
    Install install;
    // No path at all, the root, and a bare name whose parent path is empty. The install itself is
    // intact, so the error must be about the program's directory and not about missing files.
    for (auto const& executable : {std::optional<fs::path>(), std::optional<fs::path>("/"),
                                   std::optional<fs::path>("tessoric-desktop")}) {
        auto files = locate_service_files(install.resources, executable);
        ASSERT_FALSE(files);
        EXPECT_EQ(files.error(), "无法定位桌面程序目录。");
    }
}

TEST(ServiceFiles, RunningExecutableAndResourceDirectory)
{
    auto executable = current_executable_path();
    ASSERT_TRUE(executable);
    EXPECT_TRUE(fs::equivalent(*executable, "/proc/self/exe"));
    // Two steps up from the program and then down: /x/bin/app gives /x/share/tessoric.
    EXPECT_EQ(default_resource_dir(), executable->parent_path().parent_path() / "share/tessoric");
    // The namespace is spelled out because a path argument also brings
    // std::filesystem::is_regular_file into the lookup, which would make a bare call ambiguous.
    EXPECT_TRUE(tessoric::is_regular_file(*executable));
    EXPECT_FALSE(tessoric::is_regular_file(executable->parent_path()));
    EXPECT_FALSE(tessoric::is_regular_file("/proc/self/exe")); // a link, not followed
}

} // namespace
} // namespace tessoric
