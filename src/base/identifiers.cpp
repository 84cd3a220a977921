/*
 * Checks identifiers against an ASCII-only rule and makes random ones by passing 16 bytes from a
 * replaceable entropy source through the hex encoder.
 */
#include "base/identifiers.h"

#include <array>

namespace tessoric {

namespace {

bool is_ascii_alnum(char c)
{
    // Plain ranges keep the result independent of the locale, unlike std::isalnum.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

} // namespace

bool is_valid_identifier(std::string_view text, std::size_t max_length)
{
    if (text.empty() || text.size() > max_length || !is_ascii_alnum(text.front())) {
        return false;
    }
    for (char c : text) {
        if (!is_ascii_alnum(c) && c != '-' && c != '_') {
            return false;
        }
    }
    return true;
}

std::string hex_encode(std::span<unsigned char const> bytes) { return lower_hex(bytes); }

EntropySource system_entropy() { return [](std::span<unsigned char> out) { return fill_random(out); }; }

std::expected<std::string, std::string> random_hex_id(EntropySource const& entropy)
{
    std::array<unsigned char, 16> bytes{};
    // An empty std::function would throw when called, so it is reported as an entropy failure.
    if (!entropy || !entropy(bytes)) {
        return std::unexpected(std::string(random_id_failure_message));
    }
    return hex_encode(bytes);
}

} // namespace tessoric
