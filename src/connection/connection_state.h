#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace tessoric {

// How the shell holds the service it talks to.
enum class ServiceMode : std::uint8_t {
    Owned = 0,              // launched by the shell, which owns its lifetime
    Existing = 1,           // a running service whose version matches
    ExistingUnverified = 2, // a running service the user accepted without a confirmed version
};

// Outcome of comparing a running service's version with this installation: the
// version check produces it, the installation check and the page state carry it.
enum class WebVersionMatch { matched, different, unverified };

std::string_view service_mode_text(ServiceMode mode);
std::string_view web_version_match_text(WebVersionMatch match);

// What the rest of the shell tells the supervisor thread, in queue order.
struct SupervisorCommand {
    struct Stop {};
    struct PageUnavailable {};
    struct PageReady {};
    struct ExistingServiceChoice {
        std::string prompt_id;
        bool use_existing = false;
    };
    std::variant<Stop, PageUnavailable, PageReady, ExistingServiceChoice> value;
};

// The connection as the page sees it: the payload of "desktop:connection" and the
// bootstrap record's "connection".
struct ConnectionState {
    struct Connecting {
        std::string title;
        std::string message;
    };
    struct Recovering {
        std::optional<std::string> previous_service_id;
        std::string title;
        std::string message;
    };
    struct Connected {
        std::string api_origin;
        std::string token;
        std::string service_id;
        ServiceMode mode = ServiceMode::Owned;
    };
    struct InstallationCheck {
        std::string prompt_id;
        std::string title;
        std::string message;
        WebVersionMatch matched = WebVersionMatch::unverified;
        std::optional<std::string> version;
    };
    struct Ended {
        std::optional<std::string> service_id;
        std::optional<std::string> code;
        std::string title;
        std::string message;
    };
    struct Error {
        std::string title;
        std::string message;
    };

    std::variant<Connecting, Recovering, Connected, InstallationCheck, Ended, Error> value;

    // "connecting" with "正在打开工作台" / "正在核对本地服务与工作区。": the value before
    // any report and the one read from a poisoned lock.
    static ConnectionState initial();
    std::string_view state_name() const;
};

// The JSON object: "state" first, then the variant's keys in their fixed order;
// absent optional keys are left out, never written as null.
nlohmann::ordered_json connection_state_json(ConnectionState const& state);
std::string serialize_connection_state(ConnectionState const& state);

} // namespace tessoric
