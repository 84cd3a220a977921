/*
 * Turns raw bytes into a JSON value under tighter rules than the library applies by itself, then
 * reads typed fields out of the result. Parsing checks the raw bytes first, then runs the
 * library's parser with a callback that watches for repeated keys. The field readers all go
 * through object_member, which keeps three outcomes apart: not an object (an error), key absent (a
 * null pointer) and key present. Refusals come back as JsonParseError values.
 */
#include "base/strict_json.h"

#include <limits>
#include <set>
#include <vector>

namespace tessoric {

namespace {

JsonParseError failure(std::string text) { return JsonParseError{std::move(text)}; }

} // namespace

std::expected<nlohmann::json, JsonParseError> parse_strict_json(std::string_view bytes)
{
    // Comes first so that an oversized document is never scanned; exactly 65536 bytes still pass.
    if (bytes.size() > max_json_document_bytes) {
        return std::unexpected(failure("document too large"));
    }
    // The library skips a leading byte-order mark; a record never carries one.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return std::unexpected(failure("byte-order mark"));
    }

    // The library's reader takes a NUL byte for the end of input, which would let
    // anything after it through. JSON never holds a raw NUL, not even in a string.
    if (bytes.find('\0') != std::string_view::npos) {
        return std::unexpected(failure("NUL byte"));
    }

    // One set of keys per open object; a repeated key marks the document as refused.
    std::vector<std::set<std::string>> open_objects;
    // Set by the callback but read only after parsing ends, so a document that is both malformed
    // and repeats a key is reported as malformed.
    bool duplicate = false;
    auto check_keys = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        // Each object gets its own set, pushed at its start and popped at its end, so only keys of
        // the same object are compared: {"a":{"a":1}} passes, while {"a":1,"a":2} sets the flag at
        // the second key.
        switch (event) {
        case Event::object_start:
            open_objects.emplace_back();
            break;
        case Event::object_end:
            if (!open_objects.empty()) {
                open_objects.pop_back();
            }
            break;
        case Event::key:
            if (!open_objects.empty() && parsed.is_string() &&
                !open_objects.back().insert(parsed.get_ref<std::string const&>()).second) {
                duplicate = true;
            }
            break;
        default:
            break;
        }
        // Returning false would make the library drop the value from the result.
        return true;
    };

    nlohmann::json value = nlohmann::json::parse(bytes.begin(), bytes.end(), check_keys,
                                                 /*allow_exceptions=*/false, /*ignore_comments=*/false);
    // With exceptions turned off, a syntax error shows up only as a discarded value.
    if (value.is_discarded()) {
        return std::unexpected(failure("not one well-formed JSON value"));
    }
    if (duplicate) {
        return std::unexpected(failure("repeated key"));
    }
    return value;
}

namespace strict_json {

std::expected<nlohmann::json const*, JsonParseError> object_member(nlohmann::json const& object,
                                                                   std::string_view key)
{
    if (!object.is_object()) {
        return std::unexpected(failure("not an object"));
    }
    auto it = object.find(key);
    if (it == object.end()) {
        return nullptr;
    }
    // The pointer refers into `object`, so it is valid only while that value lives unchanged.
    return &*it;
}

std::expected<std::string, JsonParseError> required_text(nlohmann::json const& object, std::string_view key)
{
    auto member = object_member(object, key);
    if (!member) {
        return std::unexpected(member.error());
    }
    // A null pointer means the key is absent. A JSON null has a real pointer and fails the type
    // check below instead.
    if (*member == nullptr) {
        return std::unexpected(failure("missing \"" + std::string(key) + "\""));
    }
    if (!(*member)->is_string()) {
        return std::unexpected(failure("\"" + std::string(key) + "\" is not text"));
    }
    return (*member)->get<std::string>();
}

std::expected<std::uint32_t, JsonParseError> required_u32(nlohmann::json const& object, std::string_view key)
{
    auto member = object_member(object, key);
    if (!member) {
        return std::unexpected(member.error());
    }
    if (*member == nullptr) {
        return std::unexpected(failure("missing \"" + std::string(key) + "\""));
    }
    auto const& value = **member;
    // Integer tokens only: the library keeps "1.0" and "1e0" as floating point.
    if (value.is_number_unsigned()) {
        auto n = value.get<std::uint64_t>();
        // 4294967295 is returned; 4294967296 falls through to the error at the end, as do negative
        // numbers.
        if (n <= std::numeric_limits<std::uint32_t>::max()) {
            return static_cast<std::uint32_t>(n);
        }
    } else if (value.is_number_integer() && value.get<std::int64_t>() == 0) {
        return 0u; // "-0"
    }
    return std::unexpected(failure("\"" + std::string(key) + "\" is not an unsigned 32-bit integer"));
}

std::expected<bool, JsonParseError> optional_bool(nlohmann::json const& object, std::string_view key,
                                                  bool fallback)
{
    auto member = object_member(object, key);
    if (!member) {
        return std::unexpected(member.error());
    }
    if (*member == nullptr) {
        return fallback;
    }
    if (!(*member)->is_boolean()) {
        return std::unexpected(failure("\"" + std::string(key) + "\" is not a boolean"));
    }
    return (*member)->get<bool>();
}

} // namespace strict_json

} // namespace tessoric
