/*
 * Turns a ready file on disk into a validated endpoint, or says why it cannot. The checks run from
 * the outside in: location, file type and size, record format, identity, then the address and its
 * token. Each one returns at the first refusal, so later steps may rely on the earlier ones. The
 * location check comes before the open, so a path outside the private directory is never opened.
 */
#include "connection/ready_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/file_helpers.h"
#include "base/identifiers.h"
#include "connection/records.h"

namespace tessoric {

namespace {

constexpr std::string_view location_message = "连接文件不在本工作区的私有目录中。";
constexpr std::string_view not_regular_message = "本地服务记录不是受支持的常规文件。";
constexpr std::string_view unreadable_message = "无法读取本地服务记录。";
constexpr std::string_view too_large_message = "本地服务记录过大。";
constexpr std::string_view mismatch_message = "连接文件与本次服务、Project 或工作区不匹配。";
constexpr std::string_view bad_url_message = "服务返回了无效的本地地址。";
constexpr std::string_view bad_token_message = "服务返回了无效的访问凭据。";
constexpr std::string_view not_loopback_message = "服务地址必须是本机 IPv4 回环地址。";

ReadyRead invalid(std::string_view message) { return ReadyRead{ReadyStatus::Invalid, std::nullopt, std::string(message)}; }

// The file lies, after resolving its directory, somewhere below the private state directory.
bool inside_private_state(std::filesystem::path const& path, std::filesystem::path const& private_state)
{
    std::string const& text = path.native();
    if (text.empty() || text.front() != '/' || has_parent_jump(path)) {
        return false;
    }
    // Only the directory is resolved; the last component is left to the open that follows. A
    // directory that cannot be resolved makes the caller report Invalid, not NotYet.
    auto directory = real_path_of(path.parent_path());
    if (!directory) {
        return false;
    }
    // Climbs one directory at a time. With private state /a/b, a file in /a/b/c/d matches at the
    // third step, while /a/bc climbs through /a to the root without a match, which a text prefix
    // test would get wrong. The root is its own parent, and that ends the loop.
    for (std::filesystem::path at = *directory;; at = at.parent_path()) {
        if (same_path(at, private_state)) {
            return true;
        }
        if (at == at.parent_path()) {
            return false;
        }
    }
}

// Exactly 64 lower-case hex digits; upper-case ones are refused.
bool is_token(std::string_view text)
{
    if (text.size() != 64) {
        return false;
    }
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

} // namespace

ReadyRead read_ready_file(std::filesystem::path const& path, WorkspaceContext const& context,
                          std::optional<std::string_view> expected_service_id)
{
    if (!inside_private_state(path, context.private_state)) {
        return invalid(location_message);
    }

    auto file = open_regular_file(path);
    if (!file) {
        if (file.error().is_not_found()) {
            return ReadyRead{ReadyStatus::NotYet, std::nullopt, {}};
        }
        if (file.error().kind == IoError::Kind::InvalidData) {
            return invalid(not_regular_message);
        }
        return invalid(unreadable_message);
    }
    auto const size = file->size();
    if (!size) {
        return invalid(unreadable_message);
    }
    if (*size > max_ready_file_bytes) {
        return invalid(not_regular_message);
    }
    bool grew = false;
    auto bytes = file->read_up_to(max_ready_file_bytes, &grew);
    if (!bytes) {
        return invalid(unreadable_message);
    }
    if (grew) {
        return invalid(too_large_message);
    }
    *file = OpenFile(-1); // closed before parsing

    auto ready = read_ready(*bytes);
    if (!ready) {
        return invalid(record_format_error(ready.error()));
    }

    // Without an expected id any well-formed service id is accepted, but project and workspace
    // must match in either case.
    if (!is_valid_identifier(ready->service_id, 128) || ready->project_id != context.project_id ||
        !same_path(ready->workspace, context.workspace) ||
        (expected_service_id && ready->service_id != *expected_service_id)) {
        return invalid(mismatch_message);
    }

    auto url = parse_url(ready->url);
    if (!url) {
        return invalid(bad_url_message);
    }

    // 70 is the 6 characters of "token=" plus the 64 digits, so nothing may follow the token.
    auto const& fragment = url->fragment;
    if (!fragment || fragment->size() != 70 || !fragment->starts_with("token=") ||
        !is_token(std::string_view(*fragment).substr(6))) {
        return invalid(bad_token_message);
    }
    // A copy, because the fragment belongs to the URL that is moved into the endpoint below.
    std::string token = fragment->substr(6);

    // The host is compared as text, so "localhost" is refused too. An unknown port falls back to 0
    // and is refused with it.
    if (url->scheme != "http" || url->host != "127.0.0.1" || !url->username.empty() || !url->password.empty() ||
        url->port_or_default().value_or(0) == 0 || url->path != "/" || url->has_opaque_path ||
        url->query.has_value()) {
        return invalid(not_loopback_message);
    }

    return ReadyRead{ReadyStatus::Endpoint, ServiceEndpoint{std::move(*url), std::move(token), ready->service_id},
                     {}};
}

std::string service_origin(ServiceEndpoint const& endpoint) { return endpoint.url.origin(); }

} // namespace tessoric
