#include "connection/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "framework/shared_library.h"

namespace tessoric {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::string_view trim_blanks(std::string_view text)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

struct Exchange {
    HttpReply reply;
    bool read_body = true;
    int line_status = 0; // from the latest status line
};

// Collects the header block of the final reply. A new status line (after an
// interim 1xx reply) starts the collection again.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& exchange = *static_cast<Exchange*>(user);
    std::size_t const length = size * count;
    std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        exchange.reply.headers.clear();
        exchange.line_status = 0;
        auto space = line.find(' ');
        if (space != std::string_view::npos) {
            for (char c : line.substr(space + 1, 3)) {
                exchange.line_status = c >= '0' && c <= '9' ? exchange.line_status * 10 + (c - '0') : 0;
            }
        }
        return length;
    }
    if (trim_blanks(line).empty()) {
        // End of a header block. When the body is not wanted, the final reply
        // ends here, so a body that never comes cannot hold the caller.
        bool const interim = exchange.line_status >= 100 && exchange.line_status < 200;
        if (!exchange.read_body && !interim) {
            return 0;
        }
        return length;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) {
        return length;
    }
    std::string name(trim_blanks(line.substr(0, colon)));
    std::ranges::transform(name, name.begin(), ascii_lower);
    // Only the line break and the blanks around the value are dropped; whatever
    // else the value holds is kept for the callers to judge.
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) {
        value.remove_suffix(1);
    }
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
    }
    exchange.reply.headers.emplace_back(std::move(name), std::string(value));
    return length;
}

// Keeps at most the limit; one byte past it ends the transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& exchange = *static_cast<Exchange*>(user);
    std::size_t const length = size * count;
    if (!exchange.read_body) {
        return 0;
    }
    std::size_t const room = reply_body_limit - exchange.reply.body.size();
    if (length > room) {
        exchange.reply.body.append(data, room);
        exchange.reply.body_over_limit = true;
        return 0;
    }
    exchange.reply.body.append(data, length);
    return length;
}

} // namespace

// The libcurl functions the transport calls, resolved when it first sends.
struct CurlTransport::Api {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

namespace {

std::unique_ptr<CurlTransport::Api const> load_curl(std::vector<std::string> const& names)
{
    for (auto const& name : names) {
        auto library = framework::SharedLibrary::open({name.c_str()});
        if (!library)
            continue;
        auto loaded = std::make_unique<CurlTransport::Api>();
        auto& api = *loaded;
        bool const bound = library->bind(api.global_init, "curl_global_init") &&
                           library->bind(api.easy_init, "curl_easy_init") &&
                           library->bind(api.easy_cleanup, "curl_easy_cleanup") &&
                           library->bind(api.easy_setopt, "curl_easy_setopt") &&
                           library->bind(api.easy_perform, "curl_easy_perform") &&
                           library->bind(api.easy_getinfo, "curl_easy_getinfo") &&
                           library->bind(api.slist_append, "curl_slist_append") &&
                           library->bind(api.slist_free_all, "curl_slist_free_all");
        if (!bound)
            continue;
        // libcurl initialises OpenSSL, which then registers an exit handler
        // that frees its locks. When a short process exits while this runs on
        // the preload thread, that handler pulls the locks from under it.
        // OpenSSL initialised here first, without the handler, simply keeps
        // its state until the process ends.
        constexpr std::uint64_t openssl_init_no_atexit = 0x00080000;
        int (*openssl_init)(std::uint64_t, void const*) = nullptr;
        if (library->bind(openssl_init, "OPENSSL_init_crypto"))
            openssl_init(openssl_init_no_atexit, nullptr);
        if (api.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK)
            return loaded;
    }
    return nullptr;
}

} // namespace

std::optional<std::string_view> HttpReply::header(std::string_view name) const
{
    for (auto const& [key, value] : headers) {
        if (equal_ignoring_ascii_case(key, name)) {
            return std::string_view(value);
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> HttpReply::complete_body() const
{
    if (body_over_limit) {
        return std::nullopt;
    }
    return std::string_view(body);
}

CurlTransport::CurlTransport(std::vector<std::string> library_names) : m_library_names(std::move(library_names)) {}

CurlTransport::~CurlTransport() = default;

CurlTransport::Api const* CurlTransport::api()
{
    std::call_once(m_load_once, [this] { m_api = load_curl(m_library_names); });
    return m_api.get();
}

std::expected<HttpReply, HttpError> CurlTransport::send(HttpRequest const& request)
{
    using std::chrono::milliseconds;
    if (request.budget <= std::chrono::nanoseconds::zero()) {
        return std::unexpected(HttpError{HttpError::Kind::Timeout});
    }
    // libcurl counts in whole milliseconds and reads 0 as "no limit".
    auto const budget_ms = std::max<long>(
        1, static_cast<long>(std::chrono::ceil<milliseconds>(request.budget).count()));

    // Without libcurl every request fails like one that could not connect.
    Api const* const curl = api();
    if (!curl) {
        return std::unexpected(HttpError{HttpError::Kind::Transport});
    }
    auto cleanup_easy = [curl](CURL* handle) { curl->easy_cleanup(handle); };
    auto free_list = [curl](curl_slist* list) { curl->slist_free_all(list); };
    std::unique_ptr<CURL, decltype(cleanup_easy)> easy(curl->easy_init(), cleanup_easy);
    if (!easy) {
        return std::unexpected(HttpError{HttpError::Kind::Transport});
    }
    CURL* h = easy.get();
    Exchange exchange;
    exchange.read_body = request.read_body;

    std::unique_ptr<curl_slist, decltype(free_list)> headers(nullptr, free_list);
    auto add_header = [&](std::string const& line) {
        curl_slist* next = curl->slist_append(headers.get(), line.c_str());
        if (next) {
            (void)headers.release();
            headers.reset(next);
        }
        return next != nullptr;
    };
    for (auto const& [name, value] : request.headers) {
        if (!add_header(name + ": " + value)) {
            return std::unexpected(HttpError{HttpError::Kind::Transport});
        }
    }
    // No "Expect: 100-continue" round trip for large uploads.
    if (!add_header("Expect:")) {
        return std::unexpected(HttpError{HttpError::Kind::Transport});
    }

    curl->easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl->easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
    curl->easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl->easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl->easy_setopt(h, CURLOPT_TIMEOUT_MS, budget_ms);
    curl->easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // An empty proxy turns proxies off whatever the environment says.
    curl->easy_setopt(h, CURLOPT_PROXY, "");
    curl->easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl->easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl->easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl->easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl->easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl->easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
    curl->easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl->easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
    curl->easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    if (request.method == "GET") {
        curl->easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        curl->easy_setopt(h, CURLOPT_POST, 1L);
        curl->easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl->easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        if (request.method != "POST") {
            curl->easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
    }

    CURLcode const result = curl->easy_perform(h);
    long status = 0;
    curl->easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    exchange.reply.status = static_cast<int>(status);

    if (result == CURLE_HTTP_RETURNED_ERROR || (result == CURLE_OK && status >= 400)) {
        return std::unexpected(HttpError{HttpError::Kind::Status, static_cast<int>(status)});
    }
    if (result == CURLE_WRITE_ERROR && status > 0) {
        // Our own write callback ended the transfer: past the body limit, or the
        // caller did not want the body. Either way the reply itself arrived.
        if (status >= 400) {
            return std::unexpected(HttpError{HttpError::Kind::Status, static_cast<int>(status)});
        }
        if (exchange.reply.body_over_limit || !request.read_body) {
            if (!request.read_body) {
                exchange.reply.body.clear();
            }
            return std::move(exchange.reply);
        }
        return std::unexpected(HttpError{HttpError::Kind::Transport});
    }
    if (result == CURLE_OPERATION_TIMEDOUT) {
        return std::unexpected(HttpError{HttpError::Kind::Timeout});
    }
    if (result != CURLE_OK) {
        return std::unexpected(HttpError{HttpError::Kind::Transport});
    }
    if (!request.read_body) {
        exchange.reply.body.clear();
    }
    return std::move(exchange.reply);
}

namespace {

// Never destroyed: a request (or the preload) may still run on another
// thread while the process exits.
CurlTransport& process_transport()
{
    static auto* transport = new CurlTransport();
    return *transport;
}

} // namespace

void CurlTransport::preload() { (void)api(); }

HttpTransport& default_http_transport() { return process_transport(); }

void preload_http_transport()
{
    // Joined when the process exits: a library still being loaded while the
    // exit handlers run would crash the process. Started once.
    static std::jthread const loader([] { process_transport().preload(); });
}

} // namespace tessoric
