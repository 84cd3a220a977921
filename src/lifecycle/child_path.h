#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessoric {

// What the PATH builder asks of the machine; tests answer from tables.
class PathLookups {
public:
    virtual ~PathLookups() = default;
    virtual std::optional<std::string> env(std::string_view name) const = 0;
    // Whether `path` names an existing directory (symbolic links followed).
    virtual bool is_directory(std::filesystem::path const& path) const = 0;
    // A small text file's content; nothing when it cannot be read.
    virtual std::optional<std::string> read_small_file(std::filesystem::path const& path) const = 0;
    // Names of the entries of `dir` that are directories; empty when unreadable.
    virtual std::vector<std::string> subdirectory_names(std::filesystem::path const& dir) const = 0;
};

// The real environment and file system.
class SystemPathLookups final : public PathLookups {
public:
    std::optional<std::string> env(std::string_view name) const override;
    bool is_directory(std::filesystem::path const& path) const override;
    std::optional<std::string> read_small_file(std::filesystem::path const& path) const override;
    std::vector<std::string> subdirectory_names(std::filesystem::path const& dir) const override;
};

struct ToolVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    bool release = true; // no pre-release part
};

std::optional<ToolVersion> parse_tool_version(std::string_view name);

// `less` when `a` sorts before `b`: a list sorted by it is newest first.
std::strong_ordering compare_tool_versions(std::string_view a, std::string_view b);

// Subdirectories of `dir`, newest version first.
std::vector<std::filesystem::path> list_version_dirs(PathLookups const& lookups, std::filesystem::path const& dir);

// Appends `path` unless the same path (compared by components) is already in `seen`.
void push_path_dir(std::set<std::string>& seen, std::vector<std::filesystem::path>& out,
                   std::filesystem::path const& path);

// The PATH for the companion service: inherited entries, the tool directories
// of common package and version managers that exist here, and the system
// directories, each once. Empty when a directory cannot be written in a PATH.
std::string build_child_path(PathLookups const& lookups);
std::string build_child_path();

} // namespace tessoric
