/*
 * Turns the command line into LaunchOptions with directories that exist. Parsing first collects
 * raw values and rejects bad combinations, then picks a base folder: a fresh temporary one for a
 * smoke run, otherwise one below the data directory. Defaults for paths not given are built from
 * that base and the checked project id. The directories are then created, their permissions
 * narrowed, and the workspace and private state paths resolved last, since resolving needs them to
 * exist. Each failure returns one message for the user.
 */
#include "base/launch_options.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_helpers.h"
#include "base/identifiers.h"

namespace tessoric {

namespace {

constexpr std::string_view unsupported_message =
    "支持 --workspace、--private-state、--project、--agent-config-root 或独立的 --smoke。";
constexpr std::string_view missing_value_message = "启动参数缺少值。";
constexpr std::string_view duplicate_message = "启动参数重复。";
constexpr std::string_view smoke_alone_message = "--smoke 必须单独使用，不能连接真实工作区。";
constexpr std::string_view smoke_dir_message = "无法创建临时验收目录。";
constexpr std::string_view project_text_message = "Project 标识必须是有效文本。";
constexpr std::string_view project_rule_message =
    "Project 标识须为 1–64 位字母、数字、横线或下划线，并以字母或数字开头。";
constexpr std::string_view agent_path_message = "渠道目录必须是没有上级跳转的绝对路径。";
constexpr std::string_view create_message = "无法创建工作区或私有状态目录。";
constexpr std::string_view parent_secure_message = "无法设置私有状态父目录权限。";
constexpr std::string_view private_state_message = "私有状态目录必须是常规目录，不能是符号链接。";
constexpr std::string_view agent_secure_message = "无法设置渠道配置目录权限。";
constexpr std::string_view workspace_resolve_message = "无法解析工作区目录。";
constexpr std::string_view private_state_resolve_message = "无法解析私有状态目录。";

// The values index both option_names and the parsed values, so their order must match the names
// below.
enum Option { Workspace, PrivateState, Project, AgentConfigRoot, OptionCount };
constexpr std::array<std::string_view, OptionCount> option_names = {"--workspace", "--private-state", "--project",
                                                                    "--agent-config-root"};

std::unexpected<std::string> fail(std::string_view message) { return std::unexpected(std::string(message)); }

// Creates `path` and its missing parents, each new directory with mode 0700.
bool create_private_directories(std::filesystem::path const& path)
{
    struct stat st{};
    // stat follows links, so a link to a directory counts as existing here;
    // restrict_dir_permissions is the stricter check. Directories that already exist keep their
    // mode.
    if (::stat(path.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode);
    }
    auto parent = path.parent_path();
    // Parents come first because mkdir makes one level only. The root is its own parent, which
    // ends the recursion.
    if (!parent.empty() && parent != path && !create_private_directories(parent)) {
        return false;
    }
    if (::mkdir(path.c_str(), 0700) == 0) {
        return true;
    }
    // Another process may have created the directory since the stat above; that is a success if it
    // really is a directory.
    return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Component-wise: `path` is `base` or lies below it.
bool is_within(std::filesystem::path const& path, std::filesystem::path const& base)
{
    // Comparing components and not characters keeps "/d/Tessoric2" from counting as inside
    // "/d/Tessoric".
    auto p = path.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++p) {
        if (b->empty() && std::next(b) == base.end()) {
            return true; // a trailing separator in `base`
        }
        if (p == path.end() || *p != *b) {
            return false;
        }
    }
    return true;
}

std::expected<std::shared_ptr<SmokeDir const>, std::string> create_smoke_dir()
{
    std::error_code ec;
    auto temp = std::filesystem::temp_directory_path(ec);
    if (ec) {
        return fail(smoke_dir_message);
    }
    // mkdtemp replaces the six X in place and creates the directory with mode 0700, so afterwards
    // `pattern` holds the real path.
    std::string pattern = (temp / "tessoric-desktop-smoke-XXXXXX").native();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return fail(smoke_dir_message);
    }
    // The shared object removes the directory when its last owner goes, so whoever uses the path
    // must keep a reference.
    return std::make_shared<SmokeDir const>(std::filesystem::path(pattern));
}

} // namespace

SmokeDir::~SmokeDir()
{
    std::error_code ec;
    // The error_code form reports failure without throwing a filesystem error out of the
    // destructor; a failed removal is ignored.
    std::filesystem::remove_all(m_path, ec);
}

std::filesystem::path default_workspace_dir(std::filesystem::path const& base, std::string_view project_id)
{
    // The id becomes a single path component, so it must be checked first; a valid id has no "/"
    // and cannot be "..".
    return base / "workspaces" / std::filesystem::path(std::string(project_id));
}

std::filesystem::path default_private_state_dir(std::filesystem::path const& base, std::string_view project_id)
{
    return base / "state" / std::filesystem::path(std::string(project_id));
}

bool has_parent_jump(std::filesystem::path const& path)
{
    for (auto const& component : path) {
        // Only a whole ".." component counts; a name such as "a..b" is allowed.
        if (component == "..") {
            return true;
        }
    }
    return false;
}

bool is_valid_project_id(std::string_view text) { return is_valid_identifier(text, 64); }

std::expected<void, std::string> restrict_dir_permissions(std::filesystem::path const& path,
                                                          std::string_view message)
{
    // Opening first lets the check and the mode change act on the same directory, even if the path
    // is switched in between. O_NOFOLLOW refuses a link as the last component.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return fail(message);
    }
    OpenFile directory(fd);
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        return fail(message);
    }
    int rc;
    do {
        // S_IRWXU is 0700: the owner has full access, group and others have none.
        rc = ::fchmod(fd, S_IRWXU);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        return fail(message);
    }
    return {};
}

std::expected<LaunchOptions, std::string> parse_launch_options(std::span<std::string const> arguments,
                                                               std::filesystem::path const& data_dir)
{
    bool smoke = false;
    std::array<std::optional<std::string>, OptionCount> values;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string const& word = arguments[i];
        if (word == "--smoke") {
            // A repeated --smoke gets the same message as an unknown word, not the duplicate
            // message.
            if (smoke) {
                return fail(unsupported_message);
            }
            smoke = true;
            continue;
        }
        std::size_t option = 0;
        // Ends at OptionCount when no name matches.
        while (option < OptionCount && word != option_names[option]) {
            ++option;
        }
        if (option == OptionCount) {
            return fail(unsupported_message);
        }
        // Replacing invalid UTF-8 cannot change whether the text begins with "--".
        if (i + 1 >= arguments.size() || arguments[i + 1].starts_with("--")) {
            return fail(missing_value_message);
        }
        // Tested after the missing-value check, so a repeated option without a value reports the
        // missing value.
        if (values[option]) {
            return fail(duplicate_message);
        }
        // The increment also steps over the value. For "--project demo", values[2] becomes "demo"
        // and the loop goes on after it.
        values[option] = arguments[++i];
    }

    bool any_option = false;
    for (auto const& value : values) {
        any_option = any_option || value.has_value();
    }
    // Checked after the loop so that the order of the words does not matter.
    if (smoke && any_option) {
        return fail(smoke_alone_message);
    }

    LaunchOptions options;
    options.smoke = smoke;
    std::filesystem::path base;
    if (smoke) {
        auto dir = create_smoke_dir();
        if (!dir) {
            return std::unexpected(dir.error());
        }
        // `options` now keeps the temporary directory alive, and the caller does so through the
        // returned value.
        options.smoke_dir = std::move(*dir);
        base = options.smoke_dir->path();
    } else {
        base = data_dir / "Tessoric";
    }
    // From here on a failure drops `options`, and with it the smoke directory.

    options.project_id = values[Project].value_or(smoke ? "desktop-smoke" : "first-tess");
    // The identifier rule would also refuse non-ASCII bytes; testing UTF-8 first only selects a
    // more fitting message.
    if (!is_valid_utf8(options.project_id)) {
        return fail(project_text_message);
    }
    if (!is_valid_project_id(options.project_id)) {
        return fail(project_rule_message);
    }

    // Must follow the id check, because the default paths contain the id. In a smoke run no option
    // has a value, so all three paths lie below the temporary directory.
    std::filesystem::path workspace =
        values[Workspace] ? std::filesystem::path(*values[Workspace]) : default_workspace_dir(base, options.project_id);
    std::filesystem::path private_state = values[PrivateState] ? std::filesystem::path(*values[PrivateState])
                                                               : default_private_state_dir(base, options.project_id);
    options.agent_config_root =
        values[AgentConfigRoot] ? std::filesystem::path(*values[AgentConfigRoot]) : base / "agent-config";

    // Runs before the workspace and private state are created, so a bad path leaves neither
    // behind. A relative `data_dir` also fails here when no agent root is given.
    if (!options.agent_config_root.native().starts_with("/") || has_parent_jump(options.agent_config_root)) {
        return fail(agent_path_message);
    }

    std::error_code ec;
    std::filesystem::create_directories(workspace, ec);
    // The workspace gets default permissions, while new private state folders start at 0700 and so
    // are not open to others even briefly.
    if (ec || !create_private_directories(private_state)) {
        return fail(create_message);
    }

    auto trimmed = private_state; // "a/b/" has the parent "a", not "a/b"
    // The has_relative_path test ends the loop at "/", which has no filename and is its own
    // parent.
    while (!trimmed.has_filename() && trimmed.has_relative_path()) {
        trimmed = trimmed.parent_path();
    }
    auto parent = trimmed.parent_path();
    // A parent outside `base` was chosen by the user and may be shared: for "/srv/x" the mode of
    // "/srv" stays as it is. By default the parent is the "state" folder below `base`.
    if (!parent.empty() && parent != trimmed && is_within(parent, base)) {
        if (auto secured = restrict_dir_permissions(parent, parent_secure_message); !secured) {
            return std::unexpected(secured.error());
        }
    }
    // Also narrows a directory that existed before with a wider mode, and refuses a link that the
    // creation step accepted.
    if (auto secured = restrict_dir_permissions(private_state, private_state_message); !secured) {
        return std::unexpected(secured.error());
    }

    struct stat st{};
    // The agent folder is optional and not created here. lstat also sees a dangling link, which is
    // then refused instead of being taken as absent.
    if (::lstat(options.agent_config_root.c_str(), &st) == 0) {
        if (auto secured = restrict_dir_permissions(options.agent_config_root, agent_secure_message); !secured) {
            return std::unexpected(secured.error());
        }
    }

    // Resolved only now because realpath fails on a missing path. The agent root is not resolved
    // and stays as given.
    auto canonical_workspace = real_path_of(workspace);
    if (!canonical_workspace) {
        return fail(workspace_resolve_message);
    }
    auto canonical_private_state = real_path_of(private_state);
    if (!canonical_private_state) {
        return fail(private_state_resolve_message);
    }
    options.workspace = std::move(*canonical_workspace);
    options.private_state = std::move(*canonical_private_state);
    return options;
}

} // namespace tessoric
