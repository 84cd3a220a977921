#pragma once

// What the page has already asked to be shown, so that a repeated request
// answers the same as the first one and shows nothing new.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace tessoric {

struct NotificationEntry {
    std::string id;
    bool accepted = false;
};

class NotificationRegistry {
public:
    static constexpr std::size_t capacity = 128;

    // Appends the entry; beyond the capacity the oldest one is dropped.
    void record(std::string id, bool accepted);
    // The oldest entry with exactly this id.
    std::optional<NotificationEntry> find(std::string_view id) const;
    std::size_t size() const { return m_entries.size(); }

private:
    std::deque<NotificationEntry> m_entries;
};

} // namespace tessoric
