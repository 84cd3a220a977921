/*
 * Turns the connection state and its enums into the texts and JSON that the page receives.
 * serialize_connection_state calls connection_state_json, which writes the state's name and then
 * the fields of whichever variant alternative is held. The enum texts come from the two switch
 * functions, so changing a text there changes the JSON too.
 */
#include "connection/connection_state.h"

#include <type_traits>

namespace tessoric {

std::string_view service_mode_text(ServiceMode mode)
{
    switch (mode) {
    case ServiceMode::Owned:
        return "owned";
    case ServiceMode::Existing:
        return "existing";
    case ServiceMode::ExistingUnverified:
        return "existing_unverified";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new enumerator is left out.
    return "owned";
}

std::string_view web_version_match_text(WebVersionMatch match)
{
    switch (match) {
    case WebVersionMatch::matched:
        return "matched";
    case WebVersionMatch::different:
        return "different";
    case WebVersionMatch::unverified:
        return "unverified";
    }
    return "unverified";
}

ConnectionState ConnectionState::initial()
{
    return {Connecting{"正在打开工作台", "正在核对本地服务与工作区。"}};
}

std::string_view ConnectionState::state_name() const
{
    // Indexed by the variant's position, so the order must match the alternatives in
    // ConnectionState::value: InstallationCheck is at index 3 and gives "installation_check". A
    // new alternative needs its name at the same place.
    static constexpr std::string_view names[] = {"connecting", "recovering", "connected",
                                                 "installation_check", "ended", "error"};
    return names[value.index()];
}

nlohmann::ordered_json connection_state_json(ConnectionState const& state)
{
    // The ordered type keeps keys in the order they are inserted, so the order of the assignments
    // below is the output order.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["state"] = std::string(state.state_name());
    auto put_optional = [&](char const* key, std::optional<std::string> const& value) {
        if (value)
            out[key] = *value;
    };
    std::visit(
        [&](auto const& s) {
            using S = std::decay_t<decltype(s)>;
            // The choice is made at compile time because the alternatives have different fields.
            // An alternative without a branch would still compile and give only "state".
            if constexpr (std::is_same_v<S, ConnectionState::Connecting> ||
                          std::is_same_v<S, ConnectionState::Error>) {
                out["title"] = s.title;
                out["message"] = s.message;
            } else if constexpr (std::is_same_v<S, ConnectionState::Recovering>) {
                put_optional("previousServiceId", s.previous_service_id);
                out["title"] = s.title;
                out["message"] = s.message;
            } else if constexpr (std::is_same_v<S, ConnectionState::Connected>) {
                out["apiOrigin"] = s.api_origin;
                // The token goes into the result as plain text, so the serialized string carries
                // it too.
                out["token"] = s.token;
                out["serviceId"] = s.service_id;
                out["mode"] = std::string(service_mode_text(s.mode));
            } else if constexpr (std::is_same_v<S, ConnectionState::InstallationCheck>) {
                out["promptId"] = s.prompt_id;
                out["title"] = s.title;
                out["message"] = s.message;
                out["matched"] = std::string(web_version_match_text(s.matched));
                put_optional("version", s.version);
            } else if constexpr (std::is_same_v<S, ConnectionState::Ended>) {
                put_optional("serviceId", s.service_id);
                put_optional("code", s.code);
                out["title"] = s.title;
                out["message"] = s.message;
            }
        },
        state.value);
    return out;
}

// dump throws on text that is not valid UTF-8, so the strings in the state must already be valid.
std::string serialize_connection_state(ConnectionState const& state)
{
    // Texts are kept as UTF-8, not escaped: the page reads them as they are.
    return connection_state_json(state).dump();
}

} // namespace tessoric
