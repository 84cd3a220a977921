/*
 * Keeps entries in arrival order, so the front is both the first dropped and the first found.
 */
#include "notifications/notification_registry.h"

#include <algorithm>

namespace tessoric {

void NotificationRegistry::record(std::string id, bool accepted)
{
    m_entries.push_back(NotificationEntry{std::move(id), accepted});
    // With 128 entries held, recording another removes the first.
    while (m_entries.size() > capacity)
        m_entries.pop_front();
}

std::optional<NotificationEntry> NotificationRegistry::find(std::string_view id) const
{
    auto it = std::ranges::find(m_entries, id, &NotificationEntry::id);
    if (it == m_entries.end())
        return std::nullopt;
    return *it;
}

} // namespace tessoric
