#include "lifecycle/lifecycle_log.h"

#include "base/file_helpers.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <vector>

namespace tessoric {

namespace {

// The JSON values of the text's lines, newest first. Lines end at "\n"; one
// "\r" before it is dropped; lines that are not JSON are skipped.
std::vector<nlohmann::json> json_lines_newest_first(std::string_view text)
{
    std::vector<nlohmann::json> values;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        auto value = nlohmann::json::parse(line, nullptr, false);
        if (!value.is_discarded()) {
            values.push_back(std::move(value));
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    std::reverse(values.begin(), values.end());
    return values;
}

bool string_member_is(nlohmann::json const& value, char const* key, std::string_view expected)
{
    if (!value.is_object()) {
        return false;
    }
    auto found = value.find(key);
    return found != value.end() && found->is_string() && found->get_ref<std::string const&>() == expected;
}

} // namespace

std::optional<std::string> read_lifecycle_tail(std::filesystem::path const& private_state)
{
    auto file = open_regular_file(private_state / lifecycle_log_file_name);
    if (!file) {
        return std::nullopt;
    }
    auto const known = file->size();
    if (!known) {
        return std::nullopt;
    }
    auto const size = static_cast<std::size_t>(*known);
    // For a longer file start one byte early: if that byte ends a line, the
    // window's first line is whole and kept; otherwise the cut line is dropped.
    bool const windowed = size > lifecycle_tail_limit;
    auto const offset = windowed ? size - lifecycle_tail_limit - 1 : 0;
    if (::lseek(file->fd(), static_cast<off_t>(offset), SEEK_SET) < 0) {
        return std::nullopt;
    }
    auto text = file->read_up_to(windowed ? lifecycle_tail_limit + 1 : lifecycle_tail_limit);
    if (!text) {
        return std::nullopt;
    }
    if (windowed) {
        auto first_break = text->find('\n');
        text->erase(0, first_break == std::string::npos ? text->size() : first_break + 1);
    }
    if (!is_valid_utf8(*text)) {
        return std::nullopt;
    }
    return std::move(*text);
}

bool lifecycle_has_listener_closed(std::filesystem::path const& private_state, std::string_view service_id)
{
    auto tail = read_lifecycle_tail(private_state);
    if (!tail) {
        return false;
    }
    auto values = json_lines_newest_first(*tail);
    // The newest JSON line of all decides, whichever service wrote it.
    return !values.empty() && string_member_is(values.front(), "service_id", service_id)
        && string_member_is(values.front(), "event", "listener_closed");
}

bool lifecycle_has_finish_accepted(std::filesystem::path const& private_state, std::string_view service_id)
{
    auto tail = read_lifecycle_tail(private_state);
    if (!tail) {
        return false;
    }
    for (auto const& value : json_lines_newest_first(*tail)) {
        if (string_member_is(value, "service_id", service_id) && string_member_is(value, "event", "finish_accepted")) {
            return true;
        }
    }
    return false;
}

} // namespace tessoric
