/*
 * Composes window titles from the product name, the version and a note on the attached service,
 * and takes the version out again. Both directions use one helper, so the text searched for
 * matches the text written.
 */
#include "window/window_title.h"

#include "config/app_config.h"

namespace tessoric {

namespace {

std::string product_and_version()
{
    return std::string(config::product_name) + " " + std::string(config::app_version);
}

} // namespace

std::string window_title(ServiceMode mode)
{
    switch (mode) {
    case ServiceMode::Existing:
        return product_and_version() + " — 已连接现有后台";
    case ServiceMode::ExistingUnverified:
        return product_and_version() + " — 使用版本未匹配的现有后台";
    case ServiceMode::Owned:
        break;
    }
    return product_and_version();
}

// Text without the exact name and version comes back unchanged.
std::string strip_title_version(std::string_view text)
{
    std::string const versioned = product_and_version();
    std::string out(text);
    if (auto at = out.find(versioned); at != std::string::npos)
        out.replace(at, versioned.size(), std::string(config::product_name));
    return out;
}

} // namespace tessoric
