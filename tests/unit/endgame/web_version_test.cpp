/*
 * Checks how check_web_version decides whether a running service matches the local installation.
 * It reads the local index.html first, then asks the service for its build data, then fetches the
 * page to compare the bytes, and stops at the first step that settles the answer. A step that
 * cannot be judged gives unverified, a real mismatch gives different, and a changed service
 * identifier gives an error. Each case counts the requests, which shows where the check stopped.
 */
#include "connection/web_version.h"

#include "fakes.h"

#include <ostream>

#include <gtest/gtest.h>

namespace tessoric {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::string const shipped_page = "<!doctype html><title>Tessoric</title>\n";

using Reply = std::expected<HttpReply, HttpError>;

// The defaults describe a service that matches, so a case names only what it changes.
Reply build(std::string service_id = "svc-1", json schema = 1, std::string version = "0.2.13")
{
    return test::json_reply(
        {{"service_id", service_id}, {"schema_version", schema}, {"backend_version", version}});
}

Reply page(std::string body, std::string type = "text/html; charset=utf-8")
{
    HttpReply reply;
    reply.status = 200;
    reply.headers.emplace_back("content-type", std::move(type));
    reply.body = std::move(body);
    return reply;
}

// A bad HTTP status reaches the caller as an error, not as a reply with that status.
Reply status_failure(int status) { return std::unexpected(HttpError{HttpError::Kind::Status, status}); }

struct VersionCase {
    char const* name;
    std::optional<std::string> shipped; // nothing: no index.html at all
    Reply build_reply;
    Reply page_reply;
    std::expected<WebVersionMatch, std::string> expected;
    // 0 means that the local page already settled the answer, 1 that the build reply did, and 2
    // that the page was requested too.
    std::size_t requests;
};

// Failure lines name the case instead of dumping its bytes.
void PrintTo(VersionCase const& c, std::ostream* os) { *os << c.name; }

class WebVersionCheck : public ::testing::TestWithParam<VersionCase> {};

TEST_P(WebVersionCheck, Outcome)
{
    auto const& c = GetParam();
    test::TempDir dir;
    if (c.shipped) {
        test::write_text(dir / "index.html", *c.shipped);
    }
    ManualClock clock;
    test::FakeTransport http(clock, [&](HttpRequest const& request) -> Reply {
        EXPECT_EQ(request.method, "GET");
        // The prefix is 22 characters long, up to and including the slash after the port, so both
        // requests must go to the endpoint's own address.
        EXPECT_EQ(request.url.substr(0, 22), "http://127.0.0.1:4321/");
        return request.url.ends_with("/api/v1/service/build") ? c.build_reply : c.page_reply;
    });
    auto result = check_web_version(http, test::test_endpoint(), dir / "index.html", 4s);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(http.requests.size(), c.requests);
    if (!http.requests.empty()) {
        EXPECT_TRUE(http.requests[0].url.ends_with("/api/v1/service/build"));
    }
}

// The local page must be non-empty, valid UTF-8 and small enough: 65,537 bytes, one over 64 KiB,
// is too many. A served page with the same empty or invalid content does not help, since no
// request is made. An earlier version gives different before the page is fetched. The one-byte
// case ends in a carriage return where the local page ends in a newline, so line ends are not
// evened out before comparing.
INSTANTIATE_TEST_SUITE_P(
    Cases, WebVersionCheck,
    ::testing::Values(
        VersionCase{"matched", shipped_page, build(), page(shipped_page), WebVersionMatch::matched, 2},
        VersionCase{"upper_case_html_type", shipped_page, build(), page(shipped_page, "TEXT/HTML"),
                    WebVersionMatch::matched, 2},
        VersionCase{"no_web_directory", std::nullopt, build(), page(shipped_page), WebVersionMatch::unverified, 0},
        VersionCase{"empty_shipped_page", "", build(), page(""), WebVersionMatch::unverified, 0},
        VersionCase{"oversized_shipped_page", std::string(65537, 'x'), build(), page(shipped_page),
                    WebVersionMatch::unverified, 0},
        VersionCase{"shipped_page_not_utf8", "\xff<html>", build(), page("\xff<html>"),
                    WebVersionMatch::unverified, 0},
        VersionCase{"older_service_without_build", shipped_page, status_failure(404), page(shipped_page),
                    WebVersionMatch::unverified, 1},
        VersionCase{"earlier_backend_version", shipped_page, build("svc-1", 1, "0.2.12"), page(shipped_page),
                    WebVersionMatch::different, 1},
        VersionCase{"schema_two", shipped_page, build("svc-1", 2), page(shipped_page), WebVersionMatch::unverified,
                    1},
        VersionCase{"replaced_service", shipped_page, build("svc-2"), page(shipped_page),
                    std::unexpected(std::string("后台身份在版本核对期间发生变化，未继续连接。")), 1},
        VersionCase{"page_as_plain_text", shipped_page, build(), page(shipped_page, "text/plain"),
                    WebVersionMatch::unverified, 2},
        VersionCase{"page_one_byte_changed", shipped_page, build(), page("<!doctype html><title>Tessoric</title>\r"),
                    WebVersionMatch::different, 2},
        VersionCase{"page_request_fails", shipped_page, build(), status_failure(500), WebVersionMatch::unverified,
                    2}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(WebVersionCheckBudget, SlowBuildRequestLeavesNoTimeForThePage)
{
    test::TempDir dir;
    test::write_text(dir / "index.html", shipped_page);
    ManualClock clock;
    test::FakeTransport http(clock, [&](HttpRequest const& request) -> Reply {
        return request.url.ends_with("/build") ? build() : page(shipped_page);
    });
    // The 4 s budget covers both requests together. The build request is given all of it and uses
    // it up, so the page is never asked for and the result is unverified, although both replies
    // would match.
    http.latency = 4s;
    EXPECT_EQ(check_web_version(http, test::test_endpoint(), dir / "index.html", 4s), WebVersionMatch::unverified);
    ASSERT_EQ(http.requests.size(), 1u);
    EXPECT_EQ(http.requests[0].budget, 4s);
}

} // namespace
} // namespace tessoric
