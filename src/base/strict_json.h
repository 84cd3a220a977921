#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tessoric {

// Why a document was refused. The description is for tests and diagnostics only;
// callers map every failure to their own user-facing sentence.
struct JsonParseError {
    std::string description;
};

// The largest document any reader of the shell accepts.
inline constexpr std::size_t max_json_document_bytes = 65536;

// Parses exactly one JSON value. Only space, tab, line feed and carriage return may
// surround it (no byte-order mark, no comments, no trailing bytes); strings must be
// valid UTF-8; an object that repeats a key, at any depth, is refused. Documents
// longer than `max_json_document_bytes` are refused.
std::expected<nlohmann::json, JsonParseError> parse_strict_json(std::string_view bytes);

// Field access for record readers: each returns the failure when the key is missing
// (where required) or holds a value of the wrong JSON type.
namespace strict_json {

std::expected<nlohmann::json const*, JsonParseError> object_member(nlohmann::json const& object,
                                                                   std::string_view key);
std::expected<std::string, JsonParseError> required_text(nlohmann::json const& object, std::string_view key);
// A JSON integer token from 0 to 4294967295; fractions and exponents are refused.
std::expected<std::uint32_t, JsonParseError> required_u32(nlohmann::json const& object, std::string_view key);
// Missing means `fallback`; null is a wrong type.
std::expected<bool, JsonParseError> optional_bool(nlohmann::json const& object, std::string_view key,
                                                  bool fallback);

} // namespace strict_json

} // namespace tessoric
