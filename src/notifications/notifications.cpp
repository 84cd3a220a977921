#include "notifications/notifications.h"

namespace tessoric {

std::expected<void, std::string> register_notification_click_handler(framework::App&, std::shared_ptr<PageGeneration>)
{
    // Notifications to the page are not sent yet, so there is no click to route.
    return {};
}

} // namespace tessoric
