/*
 * Loads the close preference from a small JSON file, keeps it in memory and writes changes back.
 * load fills the value from the file and, for the older closeToTray form, saves it again through
 * set_close_behavior. snapshot and set_close_behavior share m_mutex, so a copy never mixes two
 * changes.
 */
#include "closing/close_preference.h"

#include <iostream>

#include <nlohmann/json.hpp>

namespace tessoric {

namespace {

constexpr std::size_t max_file_bytes = 4096;

struct Loaded {
    CloseBehavior behavior = CloseBehavior::Ask;
    // True only when the file holds a valid "behavior" text.
    bool is_explicit = false;
    bool migrate = false;
};

Loaded read_preference_file(std::filesystem::path const& path)
{
    auto file = open_regular_file(path);
    if (!file)
        return {};
    // The size is checked before reading; the truncation flag below catches a file that grew in
    // between.
    if (auto size = file->size(); !size || *size > max_file_bytes)
        return {};
    bool truncated = false;
    auto bytes = file->read_up_to(max_file_bytes, &truncated);
    if (!bytes || truncated)
        return {};
    auto const value = nlohmann::json::parse(*bytes, nullptr, false);
    if (value.is_discarded() || !value.is_object() || value.empty())
        return {};
    // An unknown text does not end the search: {"behavior":"x","closeToTray":true} still gives
    // tray with migration.
    if (auto it = value.find("behavior"); it != value.end() && it->is_string()) {
        if (auto behavior = parse_close_behavior(it->get_ref<std::string const&>()))
            return {*behavior, true, false};
    }
    if (auto it = value.find("closeToTray"); it != value.end() && it->is_boolean()) {
        if (it->get<bool>())
            return {CloseBehavior::Tray, false, true};
        // An old false is read as ask, not explicit, and the file is left as it is.
        return {CloseBehavior::Ask, false, false};
    }
    return {};
}

} // namespace

std::string_view close_behavior_text(CloseBehavior behavior)
{
    switch (behavior) {
    case CloseBehavior::Tray:
        return "tray";
    case CloseBehavior::Quit:
        return "quit";
    case CloseBehavior::Ask:
        break;
    }
    return "ask";
}

std::optional<CloseBehavior> parse_close_behavior(std::string_view text)
{
    if (text == "ask")
        return CloseBehavior::Ask;
    if (text == "tray")
        return CloseBehavior::Tray;
    if (text == "quit")
        return CloseBehavior::Quit;
    return std::nullopt;
}

std::shared_ptr<ClosePreferences> ClosePreferences::load(std::filesystem::path path)
{
    auto preferences = std::make_shared<ClosePreferences>(std::move(path));
    Loaded const loaded = read_preference_file(preferences->m_path);
    // No lock is needed here because no other thread can hold the object yet.
    preferences->m_value = {0, loaded.behavior, loaded.is_explicit};
    if (loaded.migrate) {
        // A failed write is only reported; the loaded tray choice still applies, but stays not
        // explicit.
        if (auto written = preferences->set_close_behavior(CloseBehavior::Tray); !written) {
            std::cerr << "Tessoric Desktop: could not migrate close preference: " << written.error().message()
                      << '\n';
        }
    }
    return preferences;
}

ClosePreferenceSnapshot ClosePreferences::snapshot() const
{
    std::lock_guard lock(m_mutex);
    return m_value;
}

std::expected<void, IoError> ClosePreferences::set_close_behavior(CloseBehavior behavior)
{
    // Held across the file write, so the file and the memory value change in the same order.
    std::lock_guard lock(m_mutex);
    // An equal value is skipped only if explicit; otherwise the migration, which sets tray over
    // tray, would write nothing.
    if (m_value.is_explicit && m_value.behavior == behavior)
        return {};
    std::string const bytes = std::string(R"({"behavior":")") + std::string(close_behavior_text(behavior)) + "\"}";
    // Returning before m_value is touched keeps the old behavior and revision when the write
    // fails.
    if (auto written = write_file_atomically(m_path, bytes); !written)
        return written;
    m_value.behavior = behavior;
    m_value.is_explicit = true;
    ++m_value.revision;
    return {};
}

} // namespace tessoric
