/*
 * Holds the one-shot answer to a page call and two stateless checks, on URLs and on event names.
 * Copies of a Responder share a Slot; the first resolve or reject to take it calls the sink, and
 * if none did, the Slot's destructor sends a rejection when the last copy goes.
 */
#include "framework/framework.h"

#include <algorithm>
#include <cctype>

namespace tessoric::framework {

struct Responder::Slot {
    Sink sink;
    std::mutex mutex;
    bool answered = false;

    bool take()
    {
        std::lock_guard lock(mutex);
        // The exchange returns the old flag, so just the first caller gets true. The lock ends
        // here, before the sink runs, so a sink may call answered() without deadlock.
        return !std::exchange(answered, true);
    }

    ~Slot()
    {
        // No lock is needed: the last owner is gone, so nobody else can reach the slot.
        if (!answered && sink) {
            sink(std::unexpected(std::string("command was dropped without an answer")));
        }
    }
};

Responder::Responder(Sink sink) : m_slot(std::make_shared<Slot>())
{
    m_slot->sink = std::move(sink);
}

void Responder::resolve(Json value) const
{
    if (m_slot && m_slot->take() && m_slot->sink) {
        m_slot->sink(std::move(value));
    }
}

void Responder::reject(std::string message) const
{
    if (m_slot && m_slot->take() && m_slot->sink) {
        m_slot->sink(std::unexpected(std::move(message)));
    }
}

bool Responder::answered() const
{
    // A default-constructed Responder has no slot and counts as answered; resolve and reject do
    // nothing on it.
    if (!m_slot) {
        return true;
    }
    std::lock_guard lock(m_slot->mutex);
    return m_slot->answered;
}

namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

bool is_app_origin_url(std::string_view url)
{
    auto colon = url.find(':');
    if (colon == std::string_view::npos || url.substr(colon, 3) != "://") {
        return false;
    }
    auto scheme = url.substr(0, colon);
    auto rest = url.substr(colon + 3);
    auto authority = rest.substr(0, rest.find_first_of("/?#"));
    // No user, no password, no port: the authority is exactly the host.
    std::string_view expected_host;
    if (equals_ignoring_case(scheme, "tessoric")) {
        expected_host = "localhost";
    } else if (equals_ignoring_case(scheme, "http") || equals_ignoring_case(scheme, "https")) {
        expected_host = "tessoric.localhost";
    } else {
        return false;
    }
    return equals_ignoring_case(authority, expected_host);
}

bool is_valid_event_name(std::string_view name)
{
    // all_of is true for an empty range, hence the separate test.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_';
    });
}

} // namespace tessoric::framework
