/*
 * Builds the PATH text for child processes from the inherited PATH, the directories of common
 * developer tools and the system directories. build_child_path collects the candidates in order of
 * preference, asks a PathLookups for variables, directories and small files, then merges the lists
 * through push_path_dir, where the first spelling of a directory wins. Version managers need more
 * work: their version directories are sorted newest first, and nvm's default alias is resolved
 * against that sorted list. SystemPathLookups answers from the real environment and disk, and
 * reports failures as empty results.
 */
#include "lifecycle/child_path.h"

#include "base/file_helpers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <system_error>

namespace tessoric {

namespace fs = std::filesystem;

namespace {

// Limits how many of the newest version directories are tried per version manager base, so a large
// collection cannot swell the PATH without bound.
constexpr std::size_t version_dir_cap = 64;
constexpr int alias_follow_limit = 8;
constexpr std::size_t small_file_limit = 65536;

// Used twice: to recognise an inherited PATH that holds nothing else, and as the last entries of
// the result.
constexpr std::array<std::string_view, 4> system_dirs = {"/usr/bin", "/bin", "/usr/sbin", "/sbin"};

// Length of a Unicode white-space character encoded at the start of `text`, or 0.
std::size_t white_space_at(std::string_view text)
{
    if (text.empty()) {
        return 0;
    }
    auto const b0 = static_cast<unsigned char>(text[0]);
    if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0d)) {
        return 1;
    }
    static constexpr std::array<std::string_view, 18> wide = {
        "\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81", "\xe2\x80\x82",
        "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88",
        "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f"};
    for (auto w : wide) {
        if (text.starts_with(w)) {
            return w.size();
        }
    }
    if (text.starts_with("\xe3\x80\x80")) {
        return 3;
    }
    return 0;
}

std::size_t white_space_before(std::string_view text)
{
    // Tries the shortest ending first. A lone continuation byte is not white space, so a text
    // ending in E3 80 80 fails at one and two bytes and matches at three.
    for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
        if (white_space_at(text.substr(text.size() - n)) == n) {
            return n;
        }
    }
    return 0;
}

std::string_view trim(std::string_view text)
{
    while (std::size_t n = white_space_at(text)) {
        text.remove_prefix(n);
    }
    while (std::size_t n = white_space_before(text)) {
        text.remove_suffix(n);
    }
    return text;
}

std::string_view without_v(std::string_view name)
{
    if (!name.empty() && (name.front() == 'v' || name.front() == 'V')) {
        name.remove_prefix(1);
    }
    return name;
}

bool all_digits(std::string_view text)
{
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// "/usr//bin/" and "/usr/./bin" are the path "/usr/bin".
std::string path_key(fs::path const& path)
{
    // The key is built from the text alone: ".." and symbolic links stay as they are, so two
    // routes to one directory through a link have different keys.
    std::string const text = path.string();
    std::string key;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string_view part(text.data() + start, end - start);
        if (!part.empty() && part != ".") {
            key += '/';
            key += part;
        }
        start = end + 1;
    }
    // No part was left, as with "/" or "/./"; the root keeps its own key, distinct from that of an
    // empty path.
    if (key.empty()) {
        key = text.starts_with('/') ? "/" : "";
    }
    return key;
}

// A variable counts only when set, not empty and absolute.
std::optional<fs::path> absolute_var(PathLookups const& lookups, std::string_view name)
{
    auto value = lookups.env(name);
    if (!value || value->empty() || !value->starts_with('/')) {
        return std::nullopt;
    }
    return fs::path(*value);
}

// Collects directories in order of preference and silently drops those that are relative or do not
// exist. Duplicates remain until push_path_dir. It keeps a reference to the lookups, which must
// outlive it.
struct Candidates {
    PathLookups const& lookups;
    std::vector<fs::path> paths;

    void add(fs::path const& path)
    {
        std::string const text = path.string();
        if (!text.empty() && text.starts_with('/') && lookups.is_directory(path)) {
            paths.push_back(path);
        }
    }
};

// The version an nvm-style "alias/default" file selects.
std::optional<fs::path> default_version(PathLookups const& lookups, fs::path const& base,
                                        std::vector<fs::path> const& versions)
{
    auto first = lookups.read_small_file(base / "alias" / "default");
    if (!first) {
        return std::nullopt;
    }
    std::string alias(trim(*first));
    // Each turn tries the alias as a version and, failing that, as the name of another alias file.
    // With v22.1.0 and v20.11.1 installed, a default of "lts/x" whose file holds "20" ends at
    // v20.11.1 on the second turn.
    for (int followed = 0;;) {
        if (alias.empty()) {
            return std::nullopt;
        }
        // The versions must arrive newest first: this and the prefix search below both take the
        // first hit.
        if ((alias == "node" || alias == "stable") && !versions.empty()) {
            return versions.front();
        }
        // A view into alias, so it has to be taken again after alias is replaced at the end of the
        // turn.
        std::string_view const wanted = without_v(alias);
        for (auto const& version : versions) {
            if (without_v(version.filename().string()) == wanted) {
                return version;
            }
        }
        // Only dot-separated digits count as a partial version, so "20" and "20.11" qualify while
        // "20.x" and "lts" do not.
        bool numeric = true;
        for (std::size_t start = 0; start <= wanted.size();) {
            std::size_t end = wanted.find('.', start);
            if (end == std::string_view::npos) {
                end = wanted.size();
            }
            if (!all_digits(wanted.substr(start, end - start))) {
                numeric = false;
                break;
            }
            start = end + 1;
        }
        if (numeric) {
            // The added dot stops "2" from matching v20.11.1, while "20" still finds it.
            std::string const prefix = std::string(wanted) + ".";
            for (auto const& version : versions) {
                if (without_v(version.filename().string()).starts_with(prefix)) {
                    return version;
                }
            }
        }
        if (alias.starts_with('/') || alias.find('\\') != std::string::npos) {
            return std::nullopt;
        }
        // The alias is about to become part of a file path, so empty, "." and ".." parts are
        // refused: "../x" would otherwise leave the alias directory. Names with inner slashes,
        // such as "lts/x", remain usable.
        for (std::size_t start = 0; start <= alias.size();) {
            std::size_t end = alias.find('/', start);
            if (end == std::string::npos) {
                end = alias.size();
            }
            std::string_view part(alias.data() + start, end - start);
            if (part.empty() || part == "." || part == "..") {
                return std::nullopt;
            }
            start = end + 1;
        }
        // Ends cycles such as a to b to a. Besides the default file at most eight more are read;
        // an alias naming itself is caught sooner, below.
        if (followed == alias_follow_limit) {
            return std::nullopt;
        }
        ++followed;
        auto next = lookups.read_small_file(base / "alias" / alias);
        if (!next) {
            return std::nullopt;
        }
        std::string target(trim(*next));
        if (target == alias) {
            return std::nullopt;
        }
        alias = std::move(target);
    }
}

} // namespace

std::optional<std::string> SystemPathLookups::env(std::string_view name) const
{
    char const* value = std::getenv(std::string(name).c_str());
    if (!value) {
        return std::nullopt;
    }
    return std::string(value);
}

bool SystemPathLookups::is_directory(fs::path const& path) const
{
    // With the error code a missing or unreadable path gives false instead of an exception.
    std::error_code ec;
    return fs::is_directory(path, ec);
}

std::optional<std::string> SystemPathLookups::read_small_file(fs::path const& path) const
{
    auto file = open_regular_file(path);
    if (!file) {
        return std::nullopt;
    }
    auto text = file->read_up_to(small_file_limit);
    if (!text) {
        return std::nullopt;
    }
    return std::move(*text);
}

std::vector<std::string> SystemPathLookups::subdirectory_names(fs::path const& dir) const
{
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        return names;
    }
    // A failure part-way ends the listing but keeps the names found so far. Links to directories
    // are listed too, because is_directory follows them.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            break;
        }
        std::error_code entry_ec;
        if (fs::is_directory(it->path(), entry_ec)) {
            names.push_back(it->path().filename().string());
        }
    }
    return names;
}

std::optional<ToolVersion> parse_tool_version(std::string_view name)
{
    std::string_view text = without_v(trim(name));
    // The build part goes before the search for '-', so "1.2.3+a-b" still counts as a release.
    // "v20.11.0-rc.1" loses its tail and gives 20, 11, 0 with release false.
    text = text.substr(0, text.find('+'));
    ToolVersion version;
    version.release = text.find('-') == std::string_view::npos;
    text = text.substr(0, text.find('-'));

    std::array<std::uint64_t*, 3> fields = {&version.major, &version.minor, &version.patch};
    std::size_t index = 0;
    std::size_t start = 0;
    for (;;) {
        // A fourth part makes the name invalid. Fewer than three are accepted, and the fields not
        // reached keep their initial values.
        if (index == fields.size()) {
            return std::nullopt;
        }
        std::size_t end = text.find('.', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view part = text.substr(start, end - start);
        if (!all_digits(part)) {
            return std::nullopt;
        }
        // The digits are already checked, so what can fail here is a number too large for 64 bits;
        // such a name counts as no version.
        auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), *fields[index]);
        if (ec != std::errc() || ptr != part.data() + part.size()) {
            return std::nullopt;
        }
        ++index;
        if (end == text.size()) {
            return version;
        }
        start = end + 1;
    }
}

// Less means that a is listed before b, and the preferred version comes first: names that parse
// before those that do not, then higher numbers, then a release before its pre-release.
std::strong_ordering compare_tool_versions(std::string_view a, std::string_view b)
{
    auto va = parse_tool_version(a);
    auto vb = parse_tool_version(b);
    if (va && !vb) {
        return std::strong_ordering::less;
    }
    if (!va && vb) {
        return std::strong_ordering::greater;
    }
    if (va && vb) {
        // The operands are swapped to get descending order. Comparing numbers puts v20.0.0 before
        // v9.0.0, where descending text would do the reverse.
        auto numbers = std::tie(vb->major, vb->minor, vb->patch) <=> std::tie(va->major, va->minor, va->patch);
        if (numbers != 0) {
            return numbers;
        }
        if (va->release != vb->release) {
            return va->release ? std::strong_ordering::less : std::strong_ordering::greater;
        }
    }
    // Reversed text order settles the rest, so different names never compare equal and the sorted
    // order does not depend on how the disk lists them.
    return b <=> a;
}

std::vector<fs::path> list_version_dirs(PathLookups const& lookups, fs::path const& dir)
{
    auto names = lookups.subdirectory_names(dir);
    std::ranges::sort(names, [](std::string const& a, std::string const& b) {
        return compare_tool_versions(a, b) == std::strong_ordering::less;
    });
    std::vector<fs::path> out;
    out.reserve(names.size());
    for (auto const& name : names) {
        out.push_back(dir / name);
    }
    return out;
}

void push_path_dir(std::set<std::string>& seen, std::vector<fs::path>& out, fs::path const& path)
{
    // The set and the list must be passed together for one whole merge; a fresh set would let
    // earlier directories in again.
    if (seen.insert(path_key(path)).second) {
        out.push_back(path);
    }
}

std::string build_child_path(PathLookups const& lookups)
{
    std::vector<fs::path> inherited;
    if (auto path = lookups.env("PATH")) {
        std::string_view rest(*path);
        for (;;) {
            auto colon = rest.find(':');
            std::string_view piece = rest.substr(0, colon);
            // An empty or relative entry would be looked up from the child's working directory, so
            // it is dropped. Entries that are kept are not tested for existence, unlike the
            // candidates below.
            if (!piece.empty() && piece.starts_with('/')) {
                inherited.emplace_back(std::string(piece));
            }
            if (colon == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(colon + 1);
        }
    }

    auto const home = absolute_var(lookups, "HOME");
    Candidates tools{lookups, {}};
    for (auto dir : {"/opt/homebrew/bin", "/opt/homebrew/sbin", "/usr/local/bin", "/usr/local/sbin"}) {
        tools.add(dir);
    }
    if (home) {
        for (auto sub : {".local/bin", ".cargo/bin", ".bun/bin", ".volta/bin", ".yarn/bin", ".asdf/shims",
                         ".local/share/mise/shims", ".mise/shims", "Library/pnpm", "Library/npm/bin"}) {
            tools.add(*home / sub);
        }
    }

    std::optional<fs::path> nvm = absolute_var(lookups, "NVM_DIR");
    if (!nvm && home) {
        nvm = *home / ".nvm";
    }
    if (nvm) {
        tools.add(*nvm / "current" / "bin");
        auto const versions = list_version_dirs(lookups, *nvm / "versions" / "node");
        // The default version goes in ahead of the full list, so it wins over newer ones. Its
        // second appearance in the loop below is removed in the merge.
        if (auto chosen = default_version(lookups, *nvm, versions)) {
            tools.add(*chosen / "bin");
        }
        for (std::size_t i = 0; i < versions.size() && i < version_dir_cap; ++i) {
            tools.add(versions[i] / "bin");
        }
    }

    // All the bases are searched, with FNM_DIR first; for nvm, by contrast, the home directory is
    // only a fallback.
    std::vector<fs::path> fnm_bases;
    if (auto dir = absolute_var(lookups, "FNM_DIR")) {
        fnm_bases.push_back(*dir);
    }
    if (home) {
        fnm_bases.push_back(*home / ".local/share/fnm");
        fnm_bases.push_back(*home / "Library/Application Support/fnm");
    }
    for (auto const& base : fnm_bases) {
        tools.add(base / "aliases" / "default" / "bin");
        auto const versions = list_version_dirs(lookups, base / "node-versions");
        for (std::size_t i = 0; i < versions.size() && i < version_dir_cap; ++i) {
            tools.add(versions[i] / "installation" / "bin");
        }
    }

    auto add_var = [&](std::string_view name, std::initializer_list<std::string_view> subs) {
        if (auto dir = absolute_var(lookups, name)) {
            // An empty list means that the variable names the bin directory itself; otherwise only
            // the given subdirectories are added.
            if (subs.size() == 0) {
                tools.add(*dir);
            }
            for (auto sub : subs) {
                tools.add(*dir / sub);
            }
        }
    };
    add_var("PNPM_HOME", {});
    add_var("BUN_INSTALL", {"bin"});
    add_var("VOLTA_HOME", {"bin"});
    add_var("CARGO_HOME", {"bin"});
    add_var("UV_TOOL_BIN_DIR", {});
    add_var("PIPX_BIN_DIR", {});
    add_var("NPM_CONFIG_PREFIX", {"bin"});
    add_var("YARN_GLOBAL_FOLDER", {"global/node_modules/.bin", "bin"});

    Candidates system{lookups, {}};
    std::set<std::string> system_keys;
    for (auto dir : system_dirs) {
        system.add(dir);
        // The key is recorded even when the directory does not exist, because the inherited PATH
        // may still name it.
        system_keys.insert(path_key(dir));
    }

    // True for an empty list as well, so an unset PATH is handled like "/usr/bin:/bin".
    bool const only_system = std::ranges::all_of(
        inherited, [&](fs::path const& entry) { return system_keys.contains(path_key(entry)); });

    std::set<std::string> seen;
    std::vector<fs::path> out;
    auto push_all = [&](std::vector<fs::path> const& list) {
        for (auto const& path : list) {
            push_path_dir(seen, out, path);
        }
    };
    // The earlier entry wins when a program exists in both. A PATH of system directories alone
    // yields to the tools; one with an entry of its own, such as "/opt/x/bin:/usr/bin", keeps its
    // order and the tools only fill gaps behind it.
    if (only_system) {
        push_all(tools.paths);
        push_all(inherited);
    } else {
        push_all(inherited);
        push_all(tools.paths);
    }
    push_all(system.paths);

    std::string joined;
    for (auto const& path : out) {
        std::string const text = path.string();
        // PATH has no way to escape its separator, so a directory with a colon in its name,
        // perhaps below HOME, would be read as two entries. The whole result is then empty, not
        // just shortened.
        if (text.find(':') != std::string::npos) {
            return {};
        }
        if (!joined.empty()) {
            joined += ':';
        }
        joined += text;
    }
    return joined;
}

// Reads the environment and the disk anew on each call; nothing is cached.
std::string build_child_path() { return build_child_path(SystemPathLookups{}); }

} // namespace tessoric
