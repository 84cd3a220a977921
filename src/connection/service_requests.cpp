/*
 * Each call here builds one authorised request, sends it through the given transport, and narrows
 * the reply to a small result: a value, a bool, a StatusProbe or a message to show. Replies pass
 * in stages, from transport outcome through complete body and record parsing to comparison with
 * the endpoint and workspace, and the first stage that fails decides the result. Commands that
 * carry caller data check it before anything is sent. No state is kept between calls, so a Status
 * or identity obtained earlier has to be handed back in by the caller, as the shutdown request
 * needs.
 */
#include "connection/service_requests.h"

#include "base/file_helpers.h"
#include "base/identifiers.h"

#include <algorithm>
#include <array>
#include <set>

namespace tessoric {

namespace {

// These texts become the error side of the results, in StatusProbe::message or in an unexpected
// value. Transport and parser details are dropped in favour of them.
constexpr std::string_view invalid_identity_message = "本地服务返回了无效的身份信息。";
constexpr std::string_view foreign_service_message = "本地端点属于其他服务或工作区，已拒绝连接。";
constexpr std::string_view unknown_phase_message = "本地服务返回了未知生命周期状态。";
constexpr std::string_view unconfirmed_exit_message = "服务尚未确认退出请求。";
constexpr std::string_view missing_project_scope_message = "服务缺少项目范围，未发送退出请求。";
constexpr std::string_view invalid_project_message = "无效的 Project 标识。";
constexpr std::string_view empty_file_message = "不支持上传空文件。";
// The limit is spelled out in this text, so it has to change together with max_attachment_bytes
// (26214400 / 1048576 = 25).
constexpr std::string_view too_large_message = "文件超过 25 MiB 大小限制。";
constexpr std::string_view upload_failed_message = "附件上传失败，请确认本地服务连接正常。";
constexpr std::string_view invalid_upload_reply_message = "附件上传返回了无效的响应。";
constexpr std::string_view empty_upload_path_message = "附件上传未返回有效路径。";

// A status whose phase is not listed here is rejected outright, so a new service phase has to be
// added before the shell accepts such a service.
constexpr std::array<std::string_view, 5> known_phases = {"running", "exiting", "stopping", "ready_to_exit",
                                                           "needs_attention"};

// Appends the path to the origin exactly as given, so anything variable in it must already be fit
// for a URL. Every request in this namespace starts here, which is how each one gets its token and
// budget.
HttpRequest request_to(ServiceEndpoint const& endpoint, std::string_view method, std::string_view path,
                       Budget budget)
{
    HttpRequest request;
    request.method = std::string(method);
    request.url = service_origin(endpoint) + std::string(path);
    request.headers.emplace_back("Authorization", "Bearer " + endpoint.token);
    request.budget = budget;
    return request;
}

// Only moves the ends of the view, so the result still points into the caller's text and lives no
// longer than it does.
std::string_view trim_ascii_blanks(std::string_view text)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Bytes from 0x80 up fail whether char is signed (they are negative) or unsigned (they lie above
// '~'). Empty text passes.
bool is_visible_ascii(std::string_view text)
{
    return std::ranges::all_of(text, [](char c) { return c == '\t' || (c >= ' ' && c <= '~'); });
}

} // namespace

// Separates silence from a wrong answer: a failed send is Unreachable, while a reply that cannot
// be read or does not match is Rejected with a message.
StatusProbe fetch_service_status(HttpTransport& http, ServiceEndpoint const& endpoint,
                                 WorkspaceContext const& context, Budget budget)
{
    auto reply = http.send(request_to(endpoint, "GET", "/api/v1/service", budget));
    if (!reply) {
        return StatusProbe::unreachable();
    }
    auto body = reply->complete_body();
    if (!body) {
        return StatusProbe::rejected(std::string(invalid_identity_message));
    }
    auto status = read_status(*body);
    if (!status) {
        return StatusProbe::rejected(std::string(invalid_identity_message));
    }
    // All three must match, since another service, or the same one on another workspace, could be
    // listening at this address. This runs before the phase check, so a foreign service is
    // reported as foreign even if its phase is unknown too.
    if (status->service_id != endpoint.service_id || status->project_id != context.project_id
        || !same_path(status->workspace, context.workspace)) {
        return StatusProbe::rejected(std::string(foreign_service_message));
    }
    if (std::ranges::find(known_phases, status->phase) == known_phases.end()) {
        return StatusProbe::rejected(std::string(unknown_phase_message));
    }
    return StatusProbe::reachable(std::move(*status));
}

StatusProbe fetch_service_status(ServiceEndpoint const& endpoint, WorkspaceContext const& context, Budget budget)
{
    return fetch_service_status(default_http_transport(), endpoint, context, budget);
}

// Folds every kind of failure into false, so the caller cannot tell a dead service from one that
// lacks desktop_cors.
bool probe_build_endpoint(HttpTransport& http, ServiceEndpoint const& endpoint, Budget budget)
{
    auto reply = http.send(request_to(endpoint, "GET", "/api/v1/service/build", budget));
    if (!reply || reply->status != 200) {
        return false;
    }
    auto body = reply->complete_body();
    if (!body) {
        return false;
    }
    auto identity = read_build_identity(*body);
    // The && chain tests the parse result first, which keeps the later member reads off an empty
    // expected.
    return identity && identity->service_id == endpoint.service_id && identity->schema_version == 1
        && identity->capabilities.desktop_cors;
}

bool probe_build_endpoint(ServiceEndpoint const& endpoint, Budget budget)
{
    return probe_build_endpoint(default_http_transport(), endpoint, budget);
}

// Has three outcomes: true when the service matched, false when no usable answer came, and an
// error message when something answered but with a bad or foreign identity.
std::expected<bool, std::string> probe_service_identity(HttpTransport& http, ServiceEndpoint const& endpoint,
                                                        WorkspaceContext const& context, Budget budget)
{
    // The deadline is fixed before the first send so that both requests share one budget. With 2 s
    // allowed and a 404 arriving after 0.5 s, the status request gets the remaining 1.5 s. The
    // transport's own clock is used on both sides of the sum.
    auto const deadline = http.now() + budget;
    auto reply = http.send(request_to(endpoint, "GET", "/api/v1/service/build", budget));
    if (!reply) {
        // Only these three statuses are read as "no such endpoint" and lead to the fallback. A
        // 401, a 500 or a failure of another kind returns false without a second request.
        bool const no_build_endpoint = reply.error().kind == HttpError::Kind::Status
            && (reply.error().status == 404 || reply.error().status == 405 || reply.error().status == 501);
        if (!no_build_endpoint) {
            return false;
        }
        auto const left = std::chrono::duration_cast<Budget>(deadline - http.now());
        // With the time used up, the answer is false and the status request is not sent.
        if (left <= Budget::zero()) {
            return false;
        }
        auto probe = fetch_service_status(http, endpoint, context, left);
        switch (probe.kind) {
        case StatusProbe::Kind::Reachable:
            return true;
        case StatusProbe::Kind::Unreachable:
            return false;
        case StatusProbe::Kind::Rejected:
            return std::unexpected(std::move(probe.message));
        }
        // Reached only if kind holds none of the three enumerators; it gives every path a return
        // value.
        return false;
    }
    // A reply that arrived with another status, such as 204, counts as no answer and not as a
    // wrong identity.
    if (reply->status != 200) {
        return false;
    }
    auto body = reply->complete_body();
    // A missing body is turned into a parse error so that the one check below covers both cases.
    // The error's content is not used.
    auto identity = body ? read_build_identity(*body) : std::unexpected(RecordParseError{});
    if (!identity) {
        return std::unexpected(std::string(invalid_identity_message));
    }
    // A build record carries no project or workspace, so the service id is all that can be
    // compared here. The context matters only on the fallback path above.
    if (identity->service_id != endpoint.service_id) {
        return std::unexpected(std::string(foreign_service_message));
    }
    return true;
}

std::expected<bool, std::string> probe_service_identity(ServiceEndpoint const& endpoint,
                                                        WorkspaceContext const& context, Budget budget)
{
    return probe_service_identity(default_http_transport(), endpoint, context, budget);
}

// Returns the record as the service sent it: neither its service_id nor its schema_version is
// compared with anything here, so the caller has to do that if it matters.
std::optional<BuildIdentity> fetch_build_identity(HttpTransport& http, ServiceEndpoint const& endpoint,
                                                  Budget budget)
{
    auto reply = http.send(request_to(endpoint, "GET", "/api/v1/service/build", budget));
    if (!reply) {
        return std::nullopt;
    }
    auto body = reply->complete_body();
    if (!body) {
        return std::nullopt;
    }
    auto identity = read_build_identity(*body);
    if (!identity) {
        return std::nullopt;
    }
    return std::move(*identity);
}

std::optional<BuildIdentity> fetch_build_identity(ServiceEndpoint const& endpoint, Budget budget)
{
    return fetch_build_identity(default_http_transport(), endpoint, budget);
}

std::optional<std::string> fetch_served_page(HttpTransport& http, ServiceEndpoint const& endpoint, Budget budget)
{
    auto reply = http.send(request_to(endpoint, "GET", "/", budget));
    if (!reply) {
        return std::nullopt;
    }
    auto type = reply->header("content-type");
    // The visible-ASCII test covers the whole header value. A stray byte in a parameter therefore
    // refuses the page, although is_html_content_type ignores parameters.
    if (!type || !is_visible_ascii(*type) || !is_html_content_type(*type)) {
        return std::nullopt;
    }
    auto body = reply->complete_body();
    if (!body || body->empty() || !is_valid_utf8(*body)) {
        return std::nullopt;
    }
    // Builds a separate string, so the page does not depend on the local reply, which ends with
    // this call.
    return std::string(*body);
}

std::optional<std::string> fetch_served_page(ServiceEndpoint const& endpoint, Budget budget)
{
    return fetch_served_page(default_http_transport(), endpoint, budget);
}

bool is_html_content_type(std::string_view value)
{
    // Without a ';' find gives npos and substr keeps the whole value. " Text/HTML ; charset=utf-8"
    // is cut to " Text/HTML " and trimmed to "Text/HTML", which then matches.
    std::string_view const type = trim_ascii_blanks(value.substr(0, value.find(';')));
    constexpr std::string_view html = "text/html";
    // Equal lengths keep type[i] in range below and rule out longer types that merely start with
    // "text/html".
    if (type.size() != html.size()) {
        return false;
    }
    for (std::size_t i = 0; i < html.size(); ++i) {
        char c = type[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != html[i]) {
            return false;
        }
    }
    return true;
}

// Any send failure comes back as the unconfirmed-exit text, whatever path was posted to.
std::expected<void, std::string> post_service_json(HttpTransport& http, ServiceEndpoint const& endpoint,
                                                   std::string_view path, nlohmann::json const& object,
                                                   Budget budget)
{
    auto request = request_to(endpoint, "POST", path, budget);
    request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    // dump() throws on a string that is not valid UTF-8, so text placed in the object must be
    // UTF-8 by now.
    request.body = object.dump();
    // Success is judged by send() alone, so the reply's body is not asked for.
    request.read_body = false;
    if (!http.send(request)) {
        return std::unexpected(std::string(unconfirmed_exit_message));
    }
    return {};
}

std::expected<void, std::string> post_service_json(ServiceEndpoint const& endpoint, std::string_view path,
                                                   nlohmann::json const& object, Budget budget)
{
    return post_service_json(default_http_transport(), endpoint, path, object, budget);
}

// One bad entry refuses the whole body, so a request never goes out naming only part of the
// projects. An empty project list is accepted and gives an empty array.
std::expected<nlohmann::json, std::string> shutdown_request_body(ServiceEndpoint const& endpoint,
                                                                 Status const& status,
                                                                 std::string_view command_id)
{
    std::set<std::string> project_ids; // byte order, each once
    for (auto const& entry : status.projects) {
        if (!entry.is_object()) {
            return std::unexpected(std::string(missing_project_scope_message));
        }
        auto id = entry.find("project_id");
        if (id == entry.end() || !id->is_string()) {
            return std::unexpected(std::string(missing_project_scope_message));
        }
        // Ids "b", "a", "b" end up as ["a","b"], so the order and repeats in the status do not
        // affect the body.
        project_ids.insert(id->get<std::string>());
    }
    // nlohmann's object keeps its keys sorted, so the body is written in key order.
    nlohmann::json body = nlohmann::json::object();
    body["command_id"] = std::string(command_id);
    // Sends back the version from the status the caller holds, tying the request to the state it
    // was based on.
    body["expected_version"] = status.version;
    body["project_ids"] = nlohmann::json(std::vector<std::string>(project_ids.begin(), project_ids.end()));
    body["service_id"] = endpoint.service_id;
    return body;
}

std::expected<void, std::string> request_service_shutdown(HttpTransport& http, ServiceEndpoint const& endpoint,
                                                          Status const& status, std::string_view command_id,
                                                          Budget budget)
{
    // The body is built first; if the project scope is refused, nothing is sent.
    auto body = shutdown_request_body(endpoint, status, command_id);
    if (!body) {
        return std::unexpected(std::move(body.error()));
    }
    return post_service_json(http, endpoint, "/api/v1/service/shutdown", *body, budget);
}

std::expected<void, std::string> request_service_shutdown(ServiceEndpoint const& endpoint, Status const& status,
                                                          std::string_view command_id, Budget budget)
{
    return request_service_shutdown(default_http_transport(), endpoint, status, command_id, budget);
}

// Works byte by byte, so "a b" becomes "a%20b" and the two UTF-8 bytes of "é" become "%C3%A9". A
// '%' already in the text is encoded again as "%25", so pass raw text only.
std::string encode_query_value(std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Without the unsigned conversion, a byte from 0x80 up could be negative and byte >> 4
        // would index outside digits.
        auto const byte = static_cast<unsigned char>(c);
        bool const plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')
            || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0x0f];
        }
    }
    return out;
}

// The id, emptiness and size are checked in that order before any request is built, so refused
// input costs no traffic.
std::expected<std::string, std::string> upload_attachment(HttpTransport& http, ServiceEndpoint const& endpoint,
                                                          std::string_view project_id, std::string_view file_name,
                                                          std::string_view bytes, Budget budget)
{
    // project_id is put into the path unencoded, unlike file_name, so this check has to stay ahead
    // of the path building.
    if (!is_valid_identifier(project_id, 128)) {
        return std::unexpected(std::string(invalid_project_message));
    }
    if (bytes.empty()) {
        return std::unexpected(std::string(empty_file_message));
    }
    // Exactly 26214400 bytes pass; 26214401 are refused.
    if (bytes.size() > max_attachment_bytes) {
        return std::unexpected(std::string(too_large_message));
    }
    std::string path = "/api/v1/projects/";
    path += project_id;
    path += "/attachments?name=";
    path += encode_query_value(file_name);
    auto request = request_to(endpoint, "POST", path, budget);
    request.headers.emplace_back("Content-Type", "application/octet-stream");
    // The request holds its own copy, so a large upload briefly exists twice in memory.
    request.body = std::string(bytes);
    auto reply = http.send(request);
    if (!reply) {
        return std::unexpected(std::string(upload_failed_message));
    }
    auto body = reply->complete_body();
    auto stored = body ? read_upload_reply(*body) : std::unexpected(RecordParseError{});
    if (!stored) {
        return std::unexpected(std::string(invalid_upload_reply_message));
    }
    // The reader checks only the reply's shape, so an empty path parses well and has to be caught
    // here.
    if (stored->path.empty()) {
        return std::unexpected(std::string(empty_upload_path_message));
    }
    return std::move(stored->path);
}

std::expected<std::string, std::string> upload_attachment(ServiceEndpoint const& endpoint,
                                                          std::string_view project_id, std::string_view file_name,
                                                          std::string_view bytes, Budget budget)
{
    return upload_attachment(default_http_transport(), endpoint, project_id, file_name, bytes, budget);
}

} // namespace tessoric
