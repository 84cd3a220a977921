#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tessoric {

// A URL parsed the way web browsers parse it (the WHATWG URL rules), absolute,
// without a base. Components hold their serialised (percent-encoded) forms.
struct Url {
    std::string scheme;   // lower case, without ':'
    std::string username;
    std::string password;
    std::optional<std::string> host; // serialised: lower case, IPv4 dotted, IPv6 in brackets
    std::optional<std::uint16_t> port; // none when absent or the scheme's default
    std::string path;     // "/..." for hierarchical URLs, the opaque text otherwise
    std::optional<std::string> query;    // without '?'; "" for a bare '?'
    std::optional<std::string> fragment; // without '#'; "" for a bare '#'

    bool has_opaque_path = false;

    // The whole URL, fragment included.
    std::string href() const;
    // "scheme://host[:port]" for http, https, ws, wss and ftp; "null" otherwise.
    std::string origin() const;
    // The written port or the scheme's default (80 for http); none if neither.
    std::optional<std::uint16_t> port_or_default() const;

    friend bool operator==(Url const&, Url const&) = default;
};

struct UrlError {
    std::string description;
};

std::expected<Url, UrlError> parse_url(std::string_view input);

// The default port of a special scheme, if it has one.
std::optional<std::uint16_t> default_port(std::string_view scheme);

} // namespace tessoric
