#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace tessoric {

// The companion executable and the web directory that ship with the shell, as laid
// out (not resolved), so messages and process arguments show the install's own paths.
struct ServiceFiles {
    std::filesystem::path service_executable;
    std::filesystem::path web_dir;
};

using ServiceFilesResult = std::expected<ServiceFiles, std::string>;

// Looks for tessoric-web and tessoric-bridge beside the running executable and for
// web/index.html under `resource_dir`.
ServiceFilesResult locate_service_files(std::filesystem::path const& resource_dir);
// The same with the executable's path given (none: it could not be found).
ServiceFilesResult locate_service_files(std::filesystem::path const& resource_dir,
                                        std::optional<std::filesystem::path> const& executable);

// The running executable (from /proc/self/exe).
std::optional<std::filesystem::path> current_executable_path();
// The resource directory of an install or of the build tree: <exe dir>/../share/tessoric.
std::optional<std::filesystem::path> default_resource_dir();

// The entry itself (a final symbolic link not followed) is a regular file.
// Call it qualified: a std::filesystem::path argument also finds the standard one.
bool is_regular_file(std::filesystem::path const& path);

std::string missing_resources_error();

} // namespace tessoric
