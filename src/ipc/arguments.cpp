/*
 * Turns one key of a command's JSON arguments into a typed value, or into an error text that names
 * the key, the command and the cause. The typed readers look the key up through find, treat an
 * absent key and a JSON null alike, and test the stored type before converting it, so a mismatch
 * becomes a returned text and not a library exception. Required readers fail on a missing key,
 * optional ones succeed with no value, and a wrong type fails both kinds. The white-space trimming
 * is independent of the readers.
 */
#include "ipc/arguments.h"

#include <limits>

namespace tessoric {

namespace {

std::string_view json_type_name(framework::Json const& value)
{
    if (value.is_null())
        return "null";
    if (value.is_boolean())
        return "a boolean";
    if (value.is_number_float())
        return "a floating point number";
    // The library counts unsigned values as integers too, so they are excluded before the signed
    // read: 18446744073709551615 read as int64 would come out as -1 and be called negative.
    if (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() < 0)
        return "a negative integer";
    if (value.is_number())
        return "an integer";
    if (value.is_string())
        return "a string";
    if (value.is_array())
        return "a sequence";
    return "a map";
}

// Length in bytes of the UTF-8 white-space character at the start of `text`, 0 if none.
std::size_t leading_space(std::string_view text)
{
    // The cast keeps bytes above 0x7F positive where char is signed; without it the comparison
    // with 0xC2 could not match.
    auto const b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (text.empty())
        return 0;
    unsigned char const c = b(0);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D))
        return 1;
    if (text.size() >= 2 && c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0))
        return 2;
    if (text.size() >= 3) {
        // Joins the payload bits of a three-byte sequence: E3 80 80 gives (3 << 12) | 0 | 0 =
        // 0x3000. The number counts only if the lead byte has the form 0xE0 to 0xEF, tested next.
        unsigned const cp = ((c & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        if ((c & 0xF0) == 0xE0 && (cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
                                   cp == 0x202F || cp == 0x205F || cp == 0x3000))
            return 3;
    }
    return 0;
}

std::size_t trailing_space(std::string_view text)
{
    for (std::size_t length : {1u, 2u, 3u}) {
        if (text.size() < length)
            break;
        std::string_view const tail = text.substr(text.size() - length);
        // The match must fill the whole tail. For "a b" the two-byte tail " b" starts with a
        // space, but 1 is not 2, so the letter is kept.
        if (leading_space(tail) == length)
            return length;
    }
    return 0;
}

} // namespace

std::string trim_unicode_space(std::string_view text)
{
    while (std::size_t n = leading_space(text))
        text.remove_prefix(n);
    while (std::size_t n = trailing_space(text))
        text.remove_suffix(n);
    return std::string(text);
}

std::string CommandArguments::error(std::string_view key, std::string_view reason) const
{
    return "invalid args `" + std::string(key) + "` for command `" + m_command + "`: " + std::string(reason);
}

framework::Json const* CommandArguments::find(std::string_view key) const
{
    // Arguments that are not an object make each key look missing. The returned pointer leads into
    // the caller's JSON, which has to outlive this object.
    if (!m_args.is_object())
        return nullptr;
    auto it = m_args.find(std::string(key));
    return it == m_args.end() ? nullptr : &*it;
}

std::expected<std::string, std::string> CommandArguments::text(std::string_view key) const
{
    auto const* value = find(key);
    if (!value || value->is_null())
        return std::unexpected(error(key, "command " + m_command + " missing required key " + std::string(key)));
    if (!value->is_string())
        return std::unexpected(error(key, "invalid type: " + std::string(json_type_name(*value)) + ", expected a string"));
    return value->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> CommandArguments::optional_text(std::string_view key) const
{
    auto const* value = find(key);
    if (!value || value->is_null())
        return std::optional<std::string>();
    // Optional covers absence only: a number under this key is still an error, not an empty
    // result.
    if (!value->is_string())
        return std::unexpected(error(key, "invalid type: " + std::string(json_type_name(*value)) + ", expected a string"));
    return std::optional<std::string>(value->get<std::string>());
}

std::expected<bool, std::string> CommandArguments::flag(std::string_view key) const
{
    auto const* value = find(key);
    if (!value || value->is_null())
        return std::unexpected(error(key, "command " + m_command + " missing required key " + std::string(key)));
    // No conversion is tried, so 1 and "true" are refused as an integer and a string.
    if (!value->is_boolean())
        return std::unexpected(error(key, "invalid type: " + std::string(json_type_name(*value)) + ", expected a boolean"));
    return value->get<bool>();
}

std::expected<std::optional<bool>, std::string> CommandArguments::optional_flag(std::string_view key) const
{
    auto const* value = find(key);
    if (!value || value->is_null())
        return std::optional<bool>();
    if (!value->is_boolean())
        return std::unexpected(error(key, "invalid type: " + std::string(json_type_name(*value)) + ", expected a boolean"));
    return std::optional<bool>(value->get<bool>());
}

std::expected<double, std::string> CommandArguments::number(std::string_view key) const
{
    auto const* value = find(key);
    if (!value || value->is_null())
        return std::unexpected(error(key, "command " + m_command + " missing required key " + std::string(key)));
    // Whole numbers pass as well: a stored 3 is returned as 3.0.
    if (!value->is_number())
        return std::unexpected(error(key, "invalid type: " + std::string(json_type_name(*value)) + ", expected f64"));
    return value->get<double>();
}

std::expected<std::uint32_t, std::string> CommandArguments::count(std::string_view key) const
{
    auto const* value = find(key);
    if (!value || value->is_null())
        return std::unexpected(error(key, "command " + m_command + " missing required key " + std::string(key)));
    // A whole number in range, whether the parser stored it signed or unsigned.
    bool const whole = value->is_number_unsigned() || (value->is_number_integer() && value->get<std::int64_t>() >= 0);
    // The type test comes first so that the unsigned read sees only non-negative integers.
    // 4294967295 passes, 4294967296 fails as "an integer", -1 as "a negative integer", and 3.0
    // fails because it is stored as floating point.
    if (!whole || value->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(error(key, "invalid value: " + std::string(json_type_name(*value)) + ", expected u32"));
    return static_cast<std::uint32_t>(value->get<std::uint64_t>());
}

std::optional<framework::Json> CommandArguments::optional_value(std::string_view key) const
{
    auto const* value = find(key);
    if (!value || value->is_null())
        return std::nullopt;
    // Hands out a copy with its type unchecked; the caller has to validate the shape.
    return *value;
}

} // namespace tessoric
