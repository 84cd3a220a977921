/*
 * Looks up, unpacks and serves the files of the embedded page. A request path is cleaned and
 * decoded by serve_asset, which tries several keys in turn; each goes through answer to find_asset
 * for the entry and read_asset for its bytes. The table is only read, and each answer owns its
 * copy of the data. The page's policy is also put together here, from the script hashes in the
 * same table.
 */
#include "config/asset_table.h"

#include "config/app_config.h"

#include <algorithm>
#include <brotli/decode.h>

#include "base/file_helpers.h"

namespace tessoric::config {

AssetEntry const* find_asset(EmbeddedAssetTable const& table, std::string_view path)
{
    // The binary search depends on the entries being sorted by path in byte order. It stops at the
    // first entry not less than the key, which may be a different path, so equality is checked
    // afterwards.
    auto it = std::lower_bound(table.entries.begin(), table.entries.end(), path,
        [](AssetEntry const& entry, std::string_view key) { return entry.path < key; });
    if (it == table.entries.end() || it->path != path) {
        return nullptr;
    }
    return &*it;
}

std::optional<std::string> read_asset(EmbeddedAssetTable const& table, std::string_view path)
{
    auto const* entry = find_asset(table, path);
    // The sum is made in size_t, since two 32-bit values could wrap where that type is wider. An
    // entry reaching past the blob counts as not found.
    if (!entry || std::size_t(entry->offset) + entry->size > table.blob.size()) {
        return std::nullopt;
    }
    std::string out(entry->raw_size, '\0');
    // Passed in as the room available and returned as the bytes written; an asset that unpacks to
    // fewer bytes than raw_size is refused below.
    std::size_t out_size = out.size();
    auto status = BrotliDecoderDecompress(entry->size, table.blob.data() + entry->offset, &out_size,
                                          reinterpret_cast<std::uint8_t*>(out.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || out_size != out.size()) {
        return std::nullopt;
    }
    return out;
}

namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Appends `cp` as UTF-8.
std::string percent_decode(std::string_view text)
{
    std::string raw;
    raw.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "%2F" becomes 2 * 16 + 15 = 47, a slash. An incomplete or non-hex escape such as "%4" or
        // "%zz" stays as it is. Decoding is done once, so "%2541" gives "%41".
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            raw.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            raw.push_back(text[i]);
        }
    }
    // Conversion waits until all bytes are together, because one character may span several
    // escapes, as "%C3%A9" does.
    return utf8_lossy(raw);
}

std::optional<ServedAsset> answer(EmbeddedAssetTable const& table, std::string const& key)
{
    // Table paths start with a slash, while the keys from serve_asset have had theirs removed.
    auto const* entry = find_asset(table, "/" + key);
    if (!entry) {
        return std::nullopt;
    }
    auto bytes = read_asset(table, entry->path);
    if (!bytes) {
        return std::nullopt;
    }
    ServedAsset served;
    served.path = std::string(entry->path);
    served.mime_type = std::string(entry->mime_type);
    served.bytes = std::move(*bytes);
    served.is_html = served.mime_type == "text/html";
    return served;
}

} // namespace

std::optional<ServedAsset> serve_asset(EmbeddedAssetTable const& table, std::string_view url_path)
{
    // This slash is removed before decoding and the leading one after it, so an encoded slash at
    // the end stays part of the name. One slash at most is dropped at each end.
    if (!url_path.empty() && url_path.back() == '/') {
        url_path.remove_suffix(1);
    }
    std::string path = percent_decode(url_path);
    if (!path.empty() && path.front() == '/') {
        path.erase(0, 1);
    }
    if (path.empty()) {
        path = "index.html";
    }
    // "/docs/" is looked up as /docs, /docs.html, /docs/index.html and then /index.html. An
    // unknown path, even of a script, is thus answered with the start page, and nothing is
    // returned only if that cannot be read either.
    for (auto const& candidate : {path, path + ".html", path + "/index.html", std::string("index.html")}) {
        if (auto served = answer(table, candidate)) {
            return served;
        }
    }
    return std::nullopt;
}

std::string page_content_security_policy(EmbeddedAssetTable const& table)
{
    std::string extra;
    for (auto hash : table.script_hashes) {
        // Each hash brings its own leading space, as content_security_policy requires; with no
        // hashes the policy stays at 'self'.
        extra += ' ';
        extra += hash;
    }
    return content_security_policy(extra);
}

} // namespace tessoric::config
