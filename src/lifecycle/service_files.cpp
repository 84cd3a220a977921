/*
 * Finds the two companion executables beside the running program and the web directory under a
 * resource directory, and refuses unless the entries exist with the right type and resolve to
 * places inside those directories. The one-argument lookup feeds the path from /proc/self/exe into
 * the two-argument one, which works in three passes: entry types, then resolved paths, then
 * containment. A refusal carries one of two fixed messages, and no state is kept between calls.
 */
#include "lifecycle/service_files.h"

#include "base/file_helpers.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace tessoric {

namespace {

constexpr std::string_view no_executable_dir_message = "无法定位桌面程序目录。";
constexpr std::string_view missing_message = "桌面服务或 Web 资源缺失，请先运行 npm --prefix desktop run prepare:app。";

bool is_directory_entry(std::filesystem::path const& path)
{
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Component-wise: `path` lies below `base` (or is it).
bool is_inside(std::filesystem::path const& path, std::filesystem::path const& base)
{
    // Comparing components instead of characters keeps /opt/app2 from counting as inside /opt/app,
    // because app2 and app differ as components. /opt/app/web passes, since the base runs out
    // before a mismatch.
    auto p = path.begin();
    for (auto const& component : base) {
        if (p == path.end() || *p != component) {
            return false;
        }
        ++p;
    }
    return true;
}

} // namespace

bool is_regular_file(std::filesystem::path const& path)
{
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string missing_resources_error() { return std::string(missing_message); }

std::optional<std::filesystem::path> current_executable_path()
{
    std::string buffer(PATH_MAX, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink neither terminates the text nor reports truncation, so a result that fills the
    // whole buffer may have been cut off and is rejected.
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) {
        return std::nullopt;
    }
    buffer.resize(static_cast<std::size_t>(n));
    return std::filesystem::path(buffer);
}

std::optional<std::filesystem::path> default_resource_dir()
{
    auto executable = current_executable_path();
    if (!executable || !executable->has_parent_path()) {
        return std::nullopt;
    }
    // For /opt/x/bin/app the first parent_path drops the file name and the second drops bin,
    // giving /opt/x/share/tessoric.
    return executable->parent_path().parent_path() / "share" / "tessoric";
}

ServiceFilesResult locate_service_files(std::filesystem::path const& resource_dir)
{
    return locate_service_files(resource_dir, current_executable_path());
}

ServiceFilesResult locate_service_files(std::filesystem::path const& resource_dir,
                                        std::optional<std::filesystem::path> const& executable)
{
    // A bare name such as app has no parent, and / is its own parent; neither gives a directory to
    // search.
    if (!executable || !executable->has_relative_path() || executable->parent_path().empty() ||
        executable->parent_path() == *executable) {
        return std::unexpected(std::string(no_executable_dir_message));
    }
    auto const executable_dir = executable->parent_path();
    auto const service = executable_dir / "tessoric-web";
    auto const bridge = executable_dir / "tessoric-bridge";
    auto const web_dir = resource_dir / "web";
    auto const index = web_dir / "index.html";

    auto missing = [] { return std::unexpected(missing_resources_error()); };
    // These checks use lstat, so a symbolic link standing in for one of the four entries is
    // refused even if its target has the right type.
    if (!tessoric::is_regular_file(service) || !tessoric::is_regular_file(bridge) || !is_directory_entry(web_dir) ||
        !tessoric::is_regular_file(index)) {
        return missing();
    }
    auto real_executable_dir = real_path_of(executable_dir);
    auto real_resource_dir = real_path_of(resource_dir);
    auto real_service = real_path_of(service);
    auto real_bridge = real_path_of(bridge);
    auto real_web_dir = real_path_of(web_dir);
    auto real_index = real_path_of(index);
    if (!real_executable_dir || !real_resource_dir || !real_service || !real_bridge || !real_web_dir ||
        !real_index) {
        return missing();
    }
    // Both sides come from real_path_of, so like is compared with like. The index is tested
    // against the web directory, which must itself lie in the resource directory.
    if (!is_inside(*real_service, *real_executable_dir) || !is_inside(*real_bridge, *real_executable_dir) ||
        !is_inside(*real_web_dir, *real_resource_dir) || !is_inside(*real_index, *real_web_dir)) {
        return missing();
    }
    return ServiceFiles{service, web_dir};
}

} // namespace tessoric
