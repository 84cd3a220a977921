#include "config/app_config.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace tessoric::config {

std::string content_security_policy(std::string_view extra_script_sources)
{
    std::string policy;
    policy += "default-src 'none'; ";
    policy += "script-src 'self'";
    policy += extra_script_sources;
    policy += "; worker-src 'self'; style-src 'self'; "
              "img-src 'self' data: blob: http://127.0.0.1:*; "
              "media-src 'self' data: blob: http://127.0.0.1:*; "
              "frame-src 'self' http://127.0.0.1:*; "
              "font-src 'self' data: blob:; "
              "connect-src 'self' ipc: http://ipc.localhost http://127.0.0.1:*; "
              "base-uri 'none'; form-action 'self'";
    return policy;
}

bool page_may_call_framework_command(std::string_view command)
{
    return std::find(page_capability.begin(), page_capability.end(), command) != page_capability.end();
}

namespace {

std::uint64_t parse_number(std::string_view text)
{
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty() ||
        (text.size() > 1 && text.front() == '0')) {
        throw std::invalid_argument("not a semantic version number");
    }
    return value;
}

SemanticVersion parse_semantic_version(std::string_view text)
{
    SemanticVersion version;
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        version.build = std::string(text.substr(plus + 1));
        text = text.substr(0, plus);
    }
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(text.substr(dash + 1));
        text = text.substr(0, dash);
    }
    auto first = text.find('.');
    auto second = text.find('.', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) {
        throw std::invalid_argument("not a semantic version");
    }
    version.major = parse_number(text.substr(0, first));
    version.minor = parse_number(text.substr(first + 1, second - first - 1));
    version.patch = parse_number(text.substr(second + 1));
    return version;
}

// The product's mark: a rounded tile in the brand's ink with a lighter ring.
WindowIcon make_default_window_icon()
{
    WindowIcon icon{512, 512, std::vector<std::uint8_t>(512u * 512u * 4u, 0)};
    auto const centre = 255.5;
    for (std::uint32_t y = 0; y < icon.height; ++y) {
        for (std::uint32_t x = 0; x < icon.width; ++x) {
            double dx = std::max(0.0, std::abs(x - centre) - 160.0);
            double dy = std::max(0.0, std::abs(y - centre) - 160.0);
            bool inside = dx * dx + dy * dy <= 80.0 * 80.0;
            double r = std::hypot(x - centre, y - centre);
            bool ring = r > 110.0 && r < 150.0;
            auto* px = &icon.rgba[(std::size_t(y) * icon.width + x) * 4];
            if (inside) {
                px[0] = ring ? 0xE8 : 0x1B;
                px[1] = ring ? 0xEC : 0x22;
                px[2] = ring ? 0xF4 : 0x33;
                px[3] = 0xFF;
            }
        }
    }
    return icon;
}

} // namespace

AppContext build_app_context(EmbeddedAssetTable assets)
{
    AppContext context;
    context.product = ProductInfo{
        std::string(product_name),
        parse_semantic_version(app_version),
        "",
        std::string(product_description),
        std::string(package_name),
    };
    context.default_window_icon = make_default_window_icon();
    context.content_security_policy = page_content_security_policy(assets);
    context.assets = assets;
    return context;
}

} // namespace tessoric::config
