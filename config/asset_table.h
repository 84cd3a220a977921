#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessoric::config {

// One file of the page's build, brotli-compressed inside the program.
struct AssetEntry {
    std::string_view path; // "/index.html", "/assets/index-….js"
    std::string_view mime_type;
    std::uint32_t offset;   // into the blob
    std::uint32_t size;     // compressed bytes
    std::uint32_t raw_size; // uncompressed bytes
};

// The page, read-only and addressed in place. Entries are sorted by path.
struct EmbeddedAssetTable {
    std::span<AssetEntry const> entries;
    std::span<unsigned char const> blob;
    // "'sha256-…'" for every embedded .js and .mjs file, in entry order.
    std::span<std::string_view const> script_hashes;
};

// The table the build packed into this program.
EmbeddedAssetTable const& embedded_asset_table();

AssetEntry const* find_asset(EmbeddedAssetTable const&, std::string_view path);

// The uncompressed bytes of `path` (with its leading "/"), or nothing.
std::optional<std::string> read_asset(EmbeddedAssetTable const&, std::string_view path);

struct ServedAsset {
    std::string path; // the entry that answered, e.g. "/index.html"
    std::string mime_type;
    std::string bytes;
    bool is_html = false;
};

// Answers a request of the application's own origin for `url_path` (as it
// stands in the URL, percent-encoded): trailing and leading slash dropped,
// then the path, path + ".html", path + "/index.html", and index.html last.
std::optional<ServedAsset> serve_asset(EmbeddedAssetTable const&, std::string_view url_path);

// The policy sent with every HTML answer: the configured policy with the
// embedded scripts' hashes added to script-src.
std::string page_content_security_policy(EmbeddedAssetTable const&);

} // namespace tessoric::config
