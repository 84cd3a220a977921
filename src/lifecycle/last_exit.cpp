/*
 * Reduces a service's project report to the entries that were not both confirmed and paused, and
 * stores them as a JSON record. The summary feeds the record's `unconfirmed` list, which is turned
 * into text and then written in one atomic replacement.
 */
#include "lifecycle/last_exit.h"

namespace tessoric {

namespace {

nlohmann::json member_or_null(nlohmann::json const& entry, char const* key)
{
    if (!entry.is_object()) {
        return nullptr;
    }
    auto found = entry.find(key);
    return found == entry.end() ? nlohmann::json(nullptr) : *found;
}

// Types are checked before values are read, because get_ref and get throw on a mismatch; a
// "paused" of 1 therefore counts as not paused.
bool confirmed_and_paused(nlohmann::json const& entry)
{
    if (!entry.is_object()) {
        return false;
    }
    auto closure = entry.find("closure");
    auto paused = entry.find("paused");
    return closure != entry.end() && closure->is_string() && closure->get_ref<std::string const&>() == "confirmed"
        && paused != entry.end() && paused->is_boolean() && paused->get<bool>();
}

} // namespace

// Keeps the input order. A confirmed entry with "paused": false is kept, and a bare 7 in the array
// becomes a task with three nulls.
std::vector<InterruptedTask> interrupted_task_summary(nlohmann::json const& projects)
{
    std::vector<InterruptedTask> out;
    if (!projects.is_array()) {
        return out;
    }
    for (auto const& entry : projects) {
        if (confirmed_and_paused(entry)) {
            continue;
        }
        out.push_back(InterruptedTask{
            member_or_null(entry, "conversation_id"),
            member_or_null(entry, "error_code"),
            member_or_null(entry, "project_id"),
        });
    }
    return out;
}

std::string serialize_last_exit_record(LastExitRecord const& record)
{
    // nlohmann's objects keep their keys sorted, which is the order we promise.
    nlohmann::json unconfirmed = nlohmann::json::array();
    for (auto const& task : record.unconfirmed) {
        unconfirmed.push_back({
            {"conversation_id", task.conversation_id},
            {"error_code", task.error_code},
            {"project_id", task.project_id},
        });
    }
    nlohmann::json document = {
        {"forced", record.forced},
        {"message", std::string(last_exit_message)},
        {"service_id", record.service_id},
        {"unconfirmed", std::move(unconfirmed)},
    };
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::expected<void, IoError> write_last_exit_record(std::filesystem::path const& private_state,
                                                    LastExitRecord const& record)
{
    return write_file_atomically(private_state / last_exit_file_name, serialize_last_exit_record(record));
}

} // namespace tessoric
