#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessoric {

// The smoke run's temporary base directory, removed with its contents when the
// last holder lets go.
class SmokeDir final {
public:
    explicit SmokeDir(std::filesystem::path path) : m_path(std::move(path)) {}
    ~SmokeDir();
    SmokeDir(SmokeDir const&) = delete;
    SmokeDir& operator=(SmokeDir const&) = delete;

    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// What the command line decided: the directories the workbench works in, the
// project, the agent configuration and whether this is a smoke run.
struct LaunchOptions {
    std::filesystem::path workspace;         // canonical, absolute
    std::filesystem::path private_state;     // canonical, absolute, mode 0700
    std::string project_id;
    std::filesystem::path agent_config_root; // absolute, as given (neither resolved nor created)
    std::shared_ptr<SmokeDir const> smoke_dir; // smoke mode only
    bool smoke = false;
};
using WorkspaceContext = LaunchOptions;

// `arguments` are the raw words without the program path; `data_dir` is the user's
// application-data directory (the base directory is `data_dir`/Tessoric).
std::expected<LaunchOptions, std::string> parse_launch_options(std::span<std::string const> arguments,
                                                               std::filesystem::path const& data_dir);

std::filesystem::path default_workspace_dir(std::filesystem::path const& base, std::string_view project_id);
std::filesystem::path default_private_state_dir(std::filesystem::path const& base, std::string_view project_id);

// Secures an existing directory to 0700 through a descriptor opened without
// following a final symbolic link; any failure gives back `message`.
std::expected<void, std::string> restrict_dir_permissions(std::filesystem::path const& path,
                                                          std::string_view message);

// True when a component of `path` is "..".
bool has_parent_jump(std::filesystem::path const& path);

// Project identifier: 1 to 64 bytes, first an ASCII letter or digit, then letters,
// digits, '-' or '_'.
bool is_valid_project_id(std::string_view text);

} // namespace tessoric
