#pragma once

// Decoding of page command arguments: one key at a time, in the order the
// command declares them; the first missing or mistyped one fails the call.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "framework/framework.h"

namespace tessoric {

class CommandArguments final {
public:
    CommandArguments(std::string_view command, framework::Json const& args) : m_command(command), m_args(args) {}

    std::expected<std::string, std::string> text(std::string_view key) const;
    std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key) const;
    std::expected<bool, std::string> flag(std::string_view key) const;
    std::expected<std::optional<bool>, std::string> optional_flag(std::string_view key) const;
    std::expected<double, std::string> number(std::string_view key) const;
    std::expected<std::uint32_t, std::string> count(std::string_view key) const;
    // The raw value of an optional record argument (absent or null: none).
    std::optional<framework::Json> optional_value(std::string_view key) const;

    std::string error(std::string_view key, std::string_view reason) const;

private:
    framework::Json const* find(std::string_view key) const;

    std::string m_command;
    framework::Json const& m_args;
};

// Unicode white space removed at both ends.
std::string trim_unicode_space(std::string_view text);

} // namespace tessoric
