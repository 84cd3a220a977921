/*
 * Assembles the data the framework works from: the product's details with a parsed version, the
 * window icon, the page's security policy and the asset table. build_app_context draws these
 * together, and takes the policy by way of page_content_security_policy, which collects the script
 * hashes and calls back into content_security_policy here. The check of framework commands stands
 * apart and reads just the fixed grant list in the header.
 */
#include "config/app_config.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace tessoric::config {

// The extra sources are joined directly to 'self', so without their leading space the two would
// merge into one invalid source. The semicolon that closes script-src comes after them.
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
    // Whole names are compared, case included; there are no prefixes or wildcards, so a new
    // command needs its own entry.
    return std::find(page_capability.begin(), page_capability.end(), command) != page_capability.end();
}

namespace {

std::uint64_t parse_number(std::string_view text)
{
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Accepts digits alone, to the end of the text: "0" and "13" pass, while "", "01", "13x" and a
    // value beyond 64 bits throw.
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty() ||
        (text.size() > 1 && text.front() == '0')) {
        throw std::invalid_argument("not a semantic version number");
    }
    return value;
}

SemanticVersion parse_semantic_version(std::string_view text)
{
    SemanticVersion version;
    // The build part is cut off first because it may hold a dash: "1.2.3+a-b" has the build "a-b"
    // and no pre-release. The pre-release goes next because it may hold dots, as in "1.2.3-rc.1",
    // which would upset the search below.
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

// The product's mark, drawn at build time (tools/gen_window_icon.mjs).
extern "C" unsigned char const tessoric_window_icon[];
extern "C" unsigned char const tessoric_window_icon_end[];

WindowIcon default_window_icon()
{
    // The span runs between the two symbols and copies no pixels. At 4 bytes a pixel, 512 by 512
    // needs 1,048,576 bytes, so a new icon size means changing both numbers here.
    return WindowIcon{512, 512, {tessoric_window_icon, tessoric_window_icon_end}};
}

} // namespace

// Throws if app_version is not a valid version. The table is copied as spans, so the page's bytes
// stay where they are.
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
    context.default_window_icon = default_window_icon();
    context.content_security_policy = page_content_security_policy(assets);
    context.assets = assets;
    return context;
}

} // namespace tessoric::config
