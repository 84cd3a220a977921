/*
 * Turns the URI list of a drag into local paths, or declines the drag as a whole.
 * claimed_file_paths cuts the list into lines and hands each URI to local_file_path, which checks
 * scheme and host and then decodes the percent escapes. Neither keeps state or looks at the disk,
 * so a returned path need not exist.
 */
#include "framework/drag_claim.h"

#include <cctype>
#include <string>

namespace tessoric::framework {

namespace {

// Only `text` is lowered, so `prefix` must already be in lower case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

std::optional<std::filesystem::path> local_file_path(std::string_view uri)
{
    constexpr std::string_view scheme = "file://";
    if (!starts_with_ignoring_case(uri, scheme))
        return std::nullopt;
    std::string_view rest = uri.substr(scheme.size());
    std::size_t const slash = rest.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    std::string_view const host = rest.substr(0, slash);
    constexpr std::string_view this_machine = "localhost";
    // The equal size turns the prefix test into a full comparison; otherwise "localhost.example"
    // would count as this machine.
    if (!host.empty() && !(host.size() == this_machine.size() && starts_with_ignoring_case(host, this_machine)))
        return std::nullopt;
    std::string_view const encoded = rest.substr(slash);
    // Checked before decoding, so an escaped "%23" or "%3F" can still put '#' or '?' into a file
    // name.
    if (encoded.find_first_of("?#") != std::string_view::npos)
        return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            path += encoded[i];
            continue;
        }
        // Both digits must be there: in "/a%2" the '%' is at 2 and the size is 4, so 2 + 2 >= 4
        // refuses it.
        if (i + 2 >= encoded.size())
            return std::nullopt;
        int const high = hex_value(encoded[i + 1]);
        int const low = hex_value(encoded[i + 2]);
        if (high < 0 || low < 0 || (high == 0 && low == 0))
            return std::nullopt;
        // "%41" gives 4 * 16 + 1 = 65, 'A'. Bytes are appended one by one, so a multi-byte UTF-8
        // character comes together over several escapes.
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return std::filesystem::path(path);
}

std::optional<std::vector<std::filesystem::path>> claimed_file_paths(std::string_view uri_list, bool from_web_view)
{
    if (from_web_view)
        return std::nullopt;
    std::vector<std::filesystem::path> paths;
    while (!uri_list.empty()) {
        std::size_t const end = uri_list.find('\n');
        std::string_view line = uri_list.substr(0, end);
        uri_list = end == std::string_view::npos ? std::string_view() : uri_list.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        auto path = local_file_path(line);
        // One refused URI drops the paths gathered so far, so a mixed list is never claimed in
        // part.
        if (!path)
            return std::nullopt;
        paths.push_back(std::move(*path));
    }
    if (paths.empty())
        return std::nullopt;
    return paths;
}

} // namespace tessoric::framework
