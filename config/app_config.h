#pragma once

#include "config/asset_table.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessoric::config {

inline constexpr std::string_view product_name = "Tessoric";
inline constexpr std::string_view main_binary_name = "Tessoric";
inline constexpr std::string_view app_version = "0.2.13";
inline constexpr std::string_view app_identifier = "org.tessoric.desktop";
inline constexpr std::string_view product_description =
    "Tessoric native shell for its authenticated local Web workbench";
inline constexpr std::string_view package_name = "tessoric-desktop";

// The application's own origin: the page is served from the asset table here.
inline constexpr std::string_view app_scheme = "tessoric";
inline constexpr std::string_view app_host = "localhost";
inline constexpr std::string_view app_origin = "tessoric://localhost";

inline constexpr std::array<std::string_view, 2> external_binaries = {
    "binaries/tessoric-web", "binaries/tessoric-bridge"};

// The page's policy, one line; `extra_script_sources` (each preceded by a space)
// is appended to script-src.
std::string content_security_policy(std::string_view extra_script_sources = {});

// The framework commands granted to the page of the application's own origin
// in the window labelled "main", and to nothing else.
inline constexpr std::array<std::string_view, 10> page_capability = {
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:window|close",
    "plugin:window|is_maximized",
    "plugin:window|minimize",
    "plugin:window|start_dragging",
    "plugin:window|start_resize_dragging",
    "plugin:window|toggle_maximize",
};

bool page_may_call_framework_command(std::string_view command);

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;
    std::string build;
};

struct ProductInfo {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// Raw RGBA pixels, 8 bits a channel, stored in the program.
struct WindowIcon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<std::uint8_t const> rgba;
};

// What the framework keeps for the life of the process.
struct AppContext {
    ProductInfo product;
    WindowIcon default_window_icon;
    std::string content_security_policy; // with the embedded scripts' hashes
    EmbeddedAssetTable assets;
};

// Built once, on the start-up thread, from the embedded page.
AppContext build_app_context(EmbeddedAssetTable assets);

} // namespace tessoric::config
