/*
 * Turns the text of an absolute URL into a Url of normalised parts and writes such a Url back as
 * text. parse_url cleans the input, takes the scheme, cuts off fragment and query, and then
 * follows one of five routes: ordinary special schemes, file, "//" with an authority, a rooted
 * path, or an opaque path. Hosts are brought to one spelling, so different ways of writing an
 * address compare equal as strings. The order of steps matters: the scheme must be stored in lower
 * case before the authority is read, because it decides separators, host rules and which port is
 * dropped. Failures come back as UrlError, and the partly filled Url is discarded.
 */
#include "connection/url.h"

#include <array>
#include <arpa/inet.h>
#include <vector>

// The URL rules browsers follow, for absolute URLs without a base. libcurl's URL
// API parts company with them exactly where a check of a service address matters
// (host case, backslashes, missing slashes after "http:", default ports, a bare
// "?", "%2e" segments, surrounding white space, '@' inside user information), so
// the parser is our own.

namespace tessoric {

namespace {

bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// Needs a character that passed is_hex; 'B' gives 'b' - 'a' + 10 = 11, while others give a
// meaningless number.
int hex_value(char c)
{
    if (is_digit(c)) {
        return c - '0';
    }
    return lower(c) - 'a' + 10;
}

// Compares exactly, so the scheme must already be in lower case. Special schemes accept '\' as a
// separator, have their hosts decoded, and get a path of at least "/".
bool is_special(std::string_view scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

// Names which characters percent_encode escapes in each part. SpecialQuery and Path each extend
// Query, and Userinfo extends Path; Fragment stands apart. '%' is in none of them, so existing
// escapes survive and encoding twice changes nothing.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_set(unsigned char c, EncodeSet set)
{
    // Controls, DEL and every byte of a non-ASCII UTF-8 sequence are escaped in all sets; the
    // cases below only decide about printable ASCII.
    if (c < 0x20 || c > 0x7E) {
        return true;
    }
    switch (set) {
    case EncodeSet::C0Control:
        return false;
    case EncodeSet::Fragment:
        return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
        return in_set(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path:
        // '^' stays as written, as the browsers we check against keep it.
        return in_set(c, EncodeSet::Query) || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
        // The range from '[' to '^' takes in '[', '\', ']' and '^', so '^' is escaped in user
        // information even though paths keep it.
        return in_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
               (c >= '[' && c <= '^') || c == '|';
    }
    return false;
}

std::string percent_encode(std::string_view text, EncodeSet set)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // The unsigned value keeps c >> 4 between 0 and 15, a valid index into digits.
        auto c = static_cast<unsigned char>(ch);
        if (in_set(c, set)) {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0xF]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

// Makes a single pass and never decodes its own output: "%2541" gives "%41", not "A". A '%'
// without two hex digits after it is copied as it stands.
std::string percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// One part of an IPv4 address: decimal, "0x" hexadecimal or leading-zero octal.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text)
{
    // An empty part is no number, which is what refuses "1..2" later on.
    if (text.empty()) {
        return std::nullopt;
    }
    int radix = 10;
    // "0x7f" is read as hexadecimal and "010" as octal 8. A lone "0" fits neither branch and stays
    // decimal.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        radix = 16;
    } else if (text.size() >= 2 && text[0] == '0') {
        text.remove_prefix(1);
        radix = 8;
    }
    // Only a bare "0x" can be empty here, and it counts as zero.
    if (text.empty()) {
        return 0;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        int digit;
        if (radix == 16 && is_hex(c)) {
            digit = hex_value(c);
        } else if (radix == 10 && is_digit(c)) {
            digit = c - '0';
        } else if (radix == 8 && c >= '0' && c <= '7') {
            digit = c - '0';
        } else {
            // A digit outside the radix fails the whole part, so "08" is not a number.
            return std::nullopt;
        }
        // value is capped below 2^40 after each digit, so multiplying by at most 16 cannot wrap 64
        // bits, however long the text is.
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
        if (value > 0xFFFFFFFFull * 256) {
            value = 0xFFFFFFFFull * 256; // saturate: already too large for any part
        }
    }
    return value;
}

// Always returns at least one part, so callers may use back() without a check; "a." gives "a" and
// "". The parts are views into text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        auto end = text.find(separator, start);
        if (end == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Decides whether a host has to be read as IPv4. One trailing dot is ignored, so "1.2.3.4." counts
// as well.
bool ends_in_a_number(std::string_view host)
{
    auto parts = split(host, '.');
    if (parts.back().empty()) {
        if (parts.size() == 1) {
            return false;
        }
        parts.pop_back();
    }
    auto last = parts.back();
    if (!last.empty()) {
        // All-digit text is tested apart from the parser because "09" fails as octal. It must
        // still count as a number, so that parse_ipv4 refuses the host instead of it passing as a
        // name.
        bool digits = true;
        for (char c : last) {
            digits = digits && is_digit(c);
        }
        if (digits) {
            return true;
        }
    }
    return parse_ipv4_number(last).has_value();
}

std::expected<std::string, UrlError> parse_ipv4(std::string_view host)
{
    auto parts = split(host, '.');
    if (parts.back().empty() && parts.size() > 1) {
        parts.pop_back();
    }
    if (parts.size() > 4) {
        return std::unexpected(UrlError{"IPv4 address with too many parts"});
    }
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto n = parse_ipv4_number(part);
        if (!n) {
            return std::unexpected(UrlError{"invalid IPv4 address"});
        }
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) {
            return std::unexpected(UrlError{"IPv4 part out of range"});
        }
    }
    // With four parts the last must be below 2^8 = 256, with two below 2^24, and with one below
    // 2^32. There are one to four numbers at this point, so the shift stays between 8 and 32.
    std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) {
        return std::unexpected(UrlError{"IPv4 address out of range"});
    }
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        address += numbers[i] << (8 * (3 - i));
    }
    return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::expected<std::string, UrlError> parse_ipv6(std::string_view inside)
{
    // inet_pton reads a C string: anything but hex digits, ':' and '.' (a NUL above
    // all, or a zone's '%') is refused before it gets there.
    if (inside.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) {
        return std::unexpected(UrlError{"invalid IPv6 address"});
    }
    std::string text(inside);
    std::array<unsigned char, 16> bytes{};
    if (::inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1) {
        return std::unexpected(UrlError{"invalid IPv6 address"});
    }
    std::array<unsigned, 8> pieces{};
    for (std::size_t i = 0; i < 8; ++i) {
        // inet_pton writes the address high byte first, whatever the machine's byte order.
        pieces[i] = (static_cast<unsigned>(bytes[2 * i]) << 8) | bytes[2 * i + 1];
    }
    // Compress the first longest run of two or more zero pieces.
    int best_start = -1, best_length = 1;
    for (int i = 0; i < 8;) {
        if (pieces[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && pieces[j] == 0) {
            ++j;
        }
        // best_length starts at 1, so a single zero piece is never compressed, and the strict
        // comparison keeps the first of equal runs: 1:0:0:2:3:0:0:4 becomes "[1::2:3:0:0:4]".
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && pieces[i] == 0) {
            continue;
        }
        ignore0 = false;
        if (i == best_start) {
            // A piece before the run has already written its own ':', so one more completes the
            // "::". Only a run at the very start needs both.
            out += (i == 0) ? "::" : ":";
            ignore0 = true;
            continue;
        }
        std::string piece;
        unsigned v = pieces[i];
        // The do-while writes at least one digit, so a zero piece outside the run appears as "0";
        // leading zeros are never written.
        do {
            piece.insert(piece.begin(), digits[v & 0xF]);
            v >>= 4;
        } while (v != 0);
        out += piece;
        if (i != 7) {
            out += ':';
        }
    }
    out += ']';
    return out;
}

bool is_forbidden_host_code_point(unsigned char c)
{
    return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' || c == ':' ||
           c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' ||
           c == '|';
}

// A '%' still present after decoding is either a broken escape or the product of one, and neither
// may stay in a domain. The host list alone lets '%' through, because non-special hosts keep their
// escapes.
bool is_forbidden_domain_code_point(unsigned char c)
{
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

std::expected<std::string, UrlError> parse_host(std::string_view input, bool special)
{
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2) {
            return std::unexpected(UrlError{"unclosed IPv6 address"});
        }
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    // Hosts of other schemes keep their case and their escapes, and a numeric one is not treated
    // as IPv4.
    if (!special) {
        for (char c : input) {
            if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
                return std::unexpected(UrlError{"forbidden host code point"});
            }
        }
        return percent_encode(input, EncodeSet::C0Control);
    }
    // Decoding has to come before the checks, or an escaped "%2F" or "%40" would slip a '/' or '@'
    // into the host.
    std::string domain = percent_decode(input);
    for (char& c : domain) {
        auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            // International names need the IDNA mapping, which the shell never needs.
            return std::unexpected(UrlError{"non-ASCII host names are not supported"});
        }
        if (is_forbidden_domain_code_point(u)) {
            return std::unexpected(UrlError{"forbidden domain code point"});
        }
        c = lower(c);
    }
    if (domain.empty()) {
        return std::unexpected(UrlError{"empty host"});
    }
    // A host ending in a number must be valid IPv4; there is no falling back to a name, so "a.1"
    // is an error.
    if (ends_in_a_number(domain)) {
        return parse_ipv4(domain);
    }
    return domain;
}

bool is_single_dot(std::string_view s)
{
    return s == "." || s == "%2e" || s == "%2E";
}

bool is_double_dot(std::string_view s)
{
    // The shortest spelling is ".." and the longest "%2e%2e", so longer segments are turned away
    // before the copy is made.
    if (s.size() < 2 || s.size() > 6) {
        return false;
    }
    std::string l;
    for (char c : s) {
        l.push_back(lower(c));
    }
    return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// '|' is accepted as an old spelling of ':'; parse_path rewrites it when the letter opens a file
// path.
bool is_windows_drive_letter(std::string_view s)
{
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// A hierarchical path: the text after the authority (or after "scheme:"), one
// leading separator already consumed by the caller.
std::string parse_path(std::string_view text, bool special, bool file)
{
    std::vector<std::string> segments;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = start;
        while (end < text.size() && text[end] != '/' && !(special && text[end] == '\\')) {
            ++end;
        }
        bool last = end >= text.size();
        auto segment = text.substr(start, end - start);
        // Dot segments are recognised before encoding, in their escaped spellings too, and are
        // never stored.
        if (is_double_dot(segment)) {
            // Going up from the root does nothing, and a file path keeps its drive: "C:/.." stays
            // "/C:/".
            if (!segments.empty() && !(file && segments.size() == 1 && is_windows_drive_letter(segments[0]))) {
                segments.pop_back();
            }
            // A path ending in a dot segment keeps its trailing slash: for "a/b/.." b is popped
            // and an empty segment added, giving "/a/".
            if (last) {
                segments.emplace_back();
            }
        } else if (is_single_dot(segment)) {
            if (last) {
                segments.emplace_back();
            }
        } else {
            // An empty segment is stored like any other, so empty text gives "/" and "a//b" keeps
            // its double slash.
            std::string encoded = percent_encode(segment, EncodeSet::Path);
            if (file && segments.empty() && is_windows_drive_letter(encoded)) {
                encoded[1] = ':';
            }
            segments.push_back(std::move(encoded));
        }
        if (last) {
            break;
        }
        start = end + 1;
    }
    std::string out;
    for (auto const& s : segments) {
        out += '/';
        out += s;
    }
    return out;
}

std::optional<std::string_view> parse_scheme(std::string_view input, std::size_t& colon)
{
    if (input.empty() || !is_alpha(input[0])) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < input.size(); ++i) {
        char c = input[i];
        if (c == ':') {
            colon = i;
            return input.substr(0, i);
        }
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Splits "user:pass@host:port"; `special` decides whether an empty host is allowed.
std::expected<void, UrlError> parse_authority(std::string_view authority, bool special, Url& url)
{
    // The last '@' ends the user information and earlier ones belong to it: "a@b@host" gives the
    // user name "a%40b" and the host "host".
    auto at = authority.rfind('@');
    std::string_view host_port = authority;
    if (at != std::string_view::npos) {
        auto userinfo = authority.substr(0, at);
        host_port = authority.substr(at + 1);
        auto colon = userinfo.find(':');
        url.username = percent_encode(userinfo.substr(0, colon), EncodeSet::Userinfo);
        if (colon != std::string_view::npos) {
            url.password = percent_encode(userinfo.substr(colon + 1), EncodeSet::Userinfo);
        }
        if (host_port.empty()) {
            return std::unexpected(UrlError{"credentials without a host"});
        }
    }
    // The port starts at the first ':' outside brackets.
    std::size_t port_colon = std::string_view::npos;
    // Tracking brackets keeps the colons inside "[::1]:8080" from being taken for the start of the
    // port.
    bool in_brackets = false;
    for (std::size_t i = 0; i < host_port.size(); ++i) {
        char c = host_port[i];
        if (c == '[') {
            in_brackets = true;
        } else if (c == ']') {
            in_brackets = false;
        } else if (c == ':' && !in_brackets) {
            port_colon = i;
            break;
        }
    }
    auto host_text = host_port.substr(0, port_colon);
    if (host_text.empty()) {
        if (special || port_colon != std::string_view::npos || at != std::string_view::npos) {
            return std::unexpected(UrlError{"missing host"});
        }
        url.host = std::string();
        return {};
    }
    auto host = parse_host(host_text, special);
    if (!host) {
        return std::unexpected(host.error());
    }
    url.host = std::move(*host);
    if (port_colon != std::string_view::npos) {
        auto port_text = host_port.substr(port_colon + 1);
        std::uint32_t port = 0;
        for (char c : port_text) {
            if (!is_digit(c)) {
                return std::unexpected(UrlError{"invalid port"});
            }
            // The range is checked after every digit, so port never exceeds 65535 * 10 + 9 and
            // cannot overflow. Leading zeros are harmless: "0080" is 80.
            port = port * 10 + static_cast<std::uint32_t>(c - '0');
            if (port > 65535) {
                return std::unexpected(UrlError{"port out of range"});
            }
        }
        if (!port_text.empty() && default_port(url.scheme) != port) {
            url.port = static_cast<std::uint16_t>(port);
        }
    }
    return {};
}

} // namespace

// Expects a lower-case scheme. "file" has no port and gives nothing, as unknown schemes do.
std::optional<std::uint16_t> default_port(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws") {
        return 80;
    }
    if (scheme == "https" || scheme == "wss") {
        return 443;
    }
    if (scheme == "ftp") {
        return 21;
    }
    return std::nullopt;
}

std::expected<Url, UrlError> parse_url(std::string_view raw)
{
    // Leading and trailing C0 controls and spaces go; tabs and newlines anywhere go.
    while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) {
        raw.remove_prefix(1);
    }
    while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) {
        raw.remove_suffix(1);
    }
    // The views taken below (scheme, rest, query) point into this copy, so it must stay unchanged
    // until the function returns.
    std::string input;
    input.reserve(raw.size());
    for (char c : raw) {
        if (c != '\t' && c != '\n' && c != '\r') {
            input.push_back(c);
        }
    }

    std::size_t colon = 0;
    auto scheme = parse_scheme(input, colon);
    if (!scheme) {
        return std::unexpected(UrlError{"missing scheme"});
    }
    Url url;
    for (char c : *scheme) {
        url.scheme.push_back(lower(c));
    }
    bool special = is_special(url.scheme);
    bool file = url.scheme == "file";
    std::string_view rest = std::string_view(input).substr(colon + 1);

    // The fragment and the query are cut off first; neither can hold the other's start
    // in a way that matters here ('#' always ends the query).
    auto hash = rest.find('#');
    // '#' is looked for before '?', so in "a#b?c" the '?' is part of the fragment "b?c" and no
    // query is set.
    if (hash != std::string_view::npos) {
        url.fragment = percent_encode(rest.substr(hash + 1), EncodeSet::Fragment);
        rest = rest.substr(0, hash);
    }
    auto question = rest.find('?');
    // Being optional, this tells an empty query ("x?") from none at all ("x"), a difference href()
    // preserves.
    std::optional<std::string_view> query;
    if (question != std::string_view::npos) {
        query = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }

    auto is_separator = [&](char c) { return c == '/' || (special && c == '\\'); };

    if (special && !file) {
        // Any run of slashes (or backslashes) before the authority, even none.
        std::size_t i = 0;
        while (i < rest.size() && is_separator(rest[i])) {
            ++i;
        }
        rest.remove_prefix(i);
        std::size_t end = 0;
        while (end < rest.size() && !is_separator(rest[end])) {
            ++end;
        }
        if (auto ok = parse_authority(rest.substr(0, end), true, url); !ok) {
            return std::unexpected(ok.error());
        }
        rest.remove_prefix(end);
        // One separator is dropped because parse_path writes the leading '/' itself; with nothing
        // left, the path still becomes "/".
        if (!rest.empty()) {
            rest.remove_prefix(1);
        }
        url.path = parse_path(rest, true, false);
    } else if (file) {
        // Only two separators in a row introduce a host here. "file:x" and "file:/x" both have an
        // empty host and the path "/x".
        if (rest.size() >= 2 && is_separator(rest[0]) && is_separator(rest[1])) {
            rest.remove_prefix(2);
            std::size_t end = 0;
            while (end < rest.size() && !is_separator(rest[end])) {
                ++end;
            }
            auto host_text = rest.substr(0, end);
            if (is_windows_drive_letter(host_text)) {
                url.host = std::string();
            } else {
                rest.remove_prefix(end);
                if (host_text.empty()) {
                    url.host = std::string();
                } else {
                    auto host = parse_host(host_text, true);
                    if (!host) {
                        return std::unexpected(host.error());
                    }
                    // "localhost" means the same as no host in a file URL, so both are stored as
                    // an empty one.
                    url.host = (*host == "localhost") ? std::string() : std::move(*host);
                }
            }
        } else {
            url.host = std::string();
        }
        if (!rest.empty() && is_separator(rest[0])) {
            rest.remove_prefix(1);
        }
        url.path = parse_path(rest, true, true);
    } else if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        // Only '/' ends the authority for these schemes; a backslash stays in the host text and is
        // refused there.
        auto end = rest.find('/');
        if (end == std::string_view::npos) {
            end = rest.size();
        }
        if (auto ok = parse_authority(rest.substr(0, end), false, url); !ok) {
            return std::unexpected(ok.error());
        }
        rest.remove_prefix(end);
        if (!rest.empty()) {
            url.path = parse_path(rest.substr(1), false, false);
        }
    } else if (rest.starts_with("/")) {
        url.path = parse_path(rest.substr(1), false, false);
    } else {
        // With no leading slash, as in "mailto:x", the text is not split into segments and its
        // dots are not resolved.
        url.has_opaque_path = true;
        url.path = percent_encode(rest, EncodeSet::C0Control);
    }

    if (query) {
        url.query = percent_encode(*query, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
    }
    return url;
}

// Tests whether host is set, not whether it has text, so a file URL with an empty host still gets
// its "//".
std::string Url::href() const
{
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            // An empty password is dropped along with its colon, so "u:@h" is written as "u@h".
            if (!password.empty()) {
                out += ":" + password;
            }
            out += "@";
        }
        out += *host;
        if (port) {
            out += ":" + std::to_string(*port);
        }
    } else if (!has_opaque_path && path.starts_with("//")) {
        // Without a host, a path such as "//x" would read back as an authority. "foo:/.//x" avoids
        // that, and parsing it again drops the dot segment and restores the path.
        out += "/.";
    }
    out += path;
    if (query) {
        out += "?" + *query;
    }
    if (fragment) {
        out += "#" + *fragment;
    }
    return out;
}

std::string Url::origin() const
{
    if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp") {
        std::string out = scheme + "://" + host.value_or("");
        if (port) {
            out += ":" + std::to_string(*port);
        }
        return out;
    }
    // Other schemes, file among them, have no origin to compare, so two "null" results do not mean
    // the same origin.
    return "null";
}

// Supplies the port to connect to where parsing dropped the default. It is still empty for a
// scheme without one, so the caller has to handle that.
std::optional<std::uint16_t> Url::port_or_default() const
{
    if (port) {
        return port;
    }
    return default_port(scheme);
}

} // namespace tessoric
