#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessoric {

// The most of a reply body the shell ever reads.
inline constexpr std::size_t reply_body_limit = 65536;

struct HttpRequest {
    std::string method; // "GET" or "POST"
    std::string url;    // absolute http URL
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // One overall deadline: connecting, sending and receiving the whole reply.
    std::chrono::nanoseconds budget{0};
    // When false the reply ends with its headers; the body is never waited for.
    bool read_body = true;
};

struct HttpReply {
    int status = 0;
    // Header names in lower case, values without surrounding blanks, in arrival order.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The body was longer than `reply_body_limit`; `body` holds only its start
    // and counts as unreadable.
    bool body_over_limit = false;

    // The first header of that name (compared ignoring ASCII case).
    std::optional<std::string_view> header(std::string_view name) const;
    // The body when it was read whole within the limit.
    std::optional<std::string_view> complete_body() const;
};

// Why a request failed. Deliberately carries no text: a transport's own message
// could quote the request, and the request carries the bearer token.
struct HttpError {
    enum class Kind { Transport, Timeout, Status };
    Kind kind = Kind::Transport;
    int status = 0; // set when kind == Status: the reply's status, 400 or above
};

// Sends one request and waits for its reply. Redirects are never followed (a
// redirect is the reply), no proxy is used, and a status of 400 or above is
// the `Status` failure.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual std::expected<HttpReply, HttpError> send(HttpRequest const& request) = 0;
    // The monotonic clock on which callers measure what is left of a budget.
    virtual std::chrono::steady_clock::time_point now() const { return std::chrono::steady_clock::now(); }
};

// The libcurl transport: a fresh handle per request, nothing shared or kept.
// Safe to use from several threads at once. libcurl is loaded on the first
// request, from the first of `library_names` that opens; without it every
// request fails as a transport failure.
class CurlTransport final : public HttpTransport {
public:
    struct Api;

    explicit CurlTransport(std::vector<std::string> library_names = {"libcurl.so.4", "libcurl-gnutls.so.4"});
    ~CurlTransport() override;
    CurlTransport(CurlTransport const&) = delete;
    CurlTransport& operator=(CurlTransport const&) = delete;

    std::expected<HttpReply, HttpError> send(HttpRequest const& request) override;
    // Loads libcurl now rather than with the first request.
    void preload();

private:
    Api const* api();

    std::vector<std::string> m_library_names;
    std::once_flag m_load_once;
    std::unique_ptr<Api const> m_api;
};

// The process-wide libcurl transport.
HttpTransport& default_http_transport();

// Loads libcurl for the process-wide transport on a thread of its own, so the
// service road's first request does not wait for the library.
void preload_http_transport();

} // namespace tessoric
