#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/file_helpers.h"

namespace tessoric {

// 1 to `max_length` ASCII bytes: the first a letter or digit, the rest letters,
// digits, '-' or '_'.
bool is_valid_identifier(std::string_view text, std::size_t max_length);

// Lower-case hexadecimal, two digits per byte, high nibble first.
std::string hex_encode(std::span<unsigned char const> bytes);

// Where random bytes come from; tests replace it to provoke a failure.
using EntropySource = std::function<std::expected<void, IoError>(std::span<unsigned char>)>;
EntropySource system_entropy();

inline constexpr std::string_view random_id_failure_message = "无法生成安全的本地启动标识。";

// 16 bytes of entropy as 32 lower-case hexadecimal digits, or the failure sentence.
std::expected<std::string, std::string> random_hex_id(EntropySource const& entropy = system_entropy());

} // namespace tessoric
