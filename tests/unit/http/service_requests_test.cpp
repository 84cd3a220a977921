/*
 * Exercises the client calls to a local HTTP service without opening a socket. A scripted
 * transport answers each path from a queue and keeps a copy of what it was asked, so a test queues
 * outcomes, makes one call with the shared endpoint and context, then compares both the result and
 * the recorded requests. A path with nothing left in its queue gets a transport failure, which
 * makes a wrong URL or a surplus request fail the cases that expect success. Time is simulated as
 * well: the fake clock moves only while a request is being sent, so leftover budgets can be
 * compared exactly.
 */
#include "connection/service_requests.h"

#include "connection/url.h"

#include <ostream>

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>

namespace tessoric {
namespace {

using namespace std::chrono_literals;

// Sixty-four hex digits, placed both in the URL fragment and in the endpoint itself, so the
// expected Authorization header can be built from the same constant.
constexpr std::string_view token = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The fragment must stay out of request URLs: the tests queue outcomes under plain paths, and a
// URL that still contained "#token=" would match none of them.
ServiceEndpoint endpoint()
{
    auto url = parse_url("http://127.0.0.1:4321/#token=" + std::string(token));
    EXPECT_TRUE(url.has_value());
    return ServiceEndpoint{*url, std::string(token), "svc-1"};
}

// Project p1 and workspace /srv/workspace equal the defaults of status_json, so a test provokes a
// mismatch by changing a single argument there.
WorkspaceContext context()
{
    WorkspaceContext ctx;
    ctx.workspace = "/srv/workspace";
    ctx.private_state = "/srv/state";
    ctx.project_id = "p1";
    return ctx;
}

using Outcome = std::expected<HttpReply, HttpError>;

// Builds a delivered answer, whatever the status: a 302 made here is a value of Outcome, while
// failure() makes the error side. Several tests depend on that difference.
HttpReply reply(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {})
{
    HttpReply r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}

// The callers here give a status only together with Kind::Status; for timeouts and transport
// errors it stays 0.
Outcome failure(HttpError::Kind kind, int status = 0) { return std::unexpected(HttpError{kind, status}); }

// Answers by path from queued outcomes and records what was asked; each
// request takes `request_time` on its clock.
class FakeTransport final : public HttpTransport {
public:
    std::map<std::string, std::deque<Outcome>> outcomes; // by path (and query)
    std::vector<HttpRequest> sent;
    std::chrono::nanoseconds request_time{0};
    std::chrono::steady_clock::time_point clock{};

    Outcome send(HttpRequest const& request) override
    {
        // Recorded before the lookup, so a request that finds nothing queued still counts in
        // `sent`.
        sent.push_back(request);
        // Time passes for failed requests too. With a request_time of 300 ms, a 404 leaves 700 ms
        // of a 1 s budget.
        clock += request_time;
        std::string const origin = "http://127.0.0.1:4321";
        std::string path = request.url.starts_with(origin) ? request.url.substr(origin.size()) : request.url;
        // operator[] creates an empty queue for an unknown path, so an unexpected path and a
        // used-up one take the same branch below.
        auto& queue = outcomes[path];
        if (queue.empty()) {
            return failure(HttpError::Kind::Transport);
        }
        // Copied out first, because pop_front destroys the element that front() refers to.
        Outcome next = queue.front();
        queue.pop_front();
        return next;
    }
    std::chrono::steady_clock::time_point now() const override { return clock; }
};

// The arguments are pasted in without JSON escaping, so they must not contain quotes or
// backslashes. The projects list names p1 even when `project` is something else.
std::string status_json(std::string_view phase = "running", std::string_view project = "p1",
                        std::string_view workspace = "/srv/workspace", std::string_view service = "svc-1")
{
    return R"({"service_id":")" + std::string(service) + R"(","project_id":")" + std::string(project)
        + R"(","workspace":")" + std::string(workspace) + R"(","version":"v7","phase":")" + std::string(phase)
        + R"(","projects":[{"project_id":"p1"}]})";
}

// `extra` is raw JSON spliced in after the last member: it has to be empty or start with a comma.
// Passing "" gives a build reply without capabilities.
std::string build_json(std::string_view extra = R"(,"capabilities":{"desktop_cors":true})",
                       std::string_view service = "svc-1", int schema = 1)
{
    return R"({"service_id":")" + std::string(service) + R"(","schema_version":)" + std::to_string(schema)
        + R"(,"backend_version":"0.2.13")" + std::string(extra) + "}";
}

// ---------------------------------------------------------------- status

struct StatusCase {
    // Also becomes the test's name once other characters are replaced by underscores, so labels
    // must still differ after that.
    std::string label;
    Outcome outcome;
    StatusProbe::Kind kind;
    // Filled for rejected answers only; reachable and unreachable cases expect an empty message.
    std::string message;
};

// Failure lines name the case instead of dumping its bytes.
void PrintTo(StatusCase const& c, std::ostream* os) { *os << c.label; }

class FetchServiceStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(FetchServiceStatus, ClassifiesTheAnswer)
{
    auto const& c = GetParam();
    FakeTransport http;
    http.outcomes["/api/v1/service"].push_back(c.outcome);
    auto probe = fetch_service_status(http, endpoint(), context(), 2s);
    EXPECT_EQ(probe.kind, c.kind) << c.label;
    EXPECT_EQ(probe.message, c.message) << c.label;
    // A status comes with Reachable alone. A reply from another service may parse perfectly well,
    // yet the probe must not hand out its contents.
    EXPECT_EQ(probe.status.has_value(), c.kind == StatusProbe::Kind::Reachable) << c.label;
}

// The body is a valid status, so the flag is the only thing that can get this reply rejected.
HttpReply oversize_reply()
{
    auto r = reply(200, status_json());
    r.body_over_limit = true;
    return r;
}

// The rows pin the order of the checks. Phase "Running" together with project p2 yields the
// message about a foreign service, so identity is compared before the phase. Once a reply is
// delivered its body decides, not its status: a 307 with a valid status is reachable, while a 302
// with "moved" is rejected as unreadable.
INSTANTIATE_TEST_SUITE_P(
    Cases, FetchServiceStatus,
    ::testing::Values(
        StatusCase{"running", reply(200, status_json()), StatusProbe::Kind::Reachable, ""},
        StatusCase{"workspace with trailing slash", reply(200, status_json("needs_attention", "p1", "/srv/workspace/")),
                   StatusProbe::Kind::Reachable, ""},
        StatusCase{"503", failure(HttpError::Kind::Status, 503), StatusProbe::Kind::Unreachable, ""},
        StatusCase{"timeout", failure(HttpError::Kind::Timeout), StatusProbe::Kind::Unreachable, ""},
        StatusCase{"html page", reply(200, "<!doctype html><html></html>"), StatusProbe::Kind::Rejected,
                   "本地服务返回了无效的身份信息。"},
        StatusCase{"redirect body", reply(302, "moved"), StatusProbe::Kind::Rejected, "本地服务返回了无效的身份信息。"},
        StatusCase{"redirect carrying a status", reply(307, status_json()), StatusProbe::Kind::Reachable, ""},
        StatusCase{"over the body limit", oversize_reply(), StatusProbe::Kind::Rejected,
                   "本地服务返回了无效的身份信息。"},
        StatusCase{"capitalised phase", reply(200, status_json("Running")), StatusProbe::Kind::Rejected,
                   "本地服务返回了未知生命周期状态。"},
        StatusCase{"other project before phase", reply(200, status_json("Running", "p2")),
                   StatusProbe::Kind::Rejected, "本地端点属于其他服务或工作区，已拒绝连接。"},
        StatusCase{"other workspace", reply(200, status_json("running", "p1", "/elsewhere")),
                   StatusProbe::Kind::Rejected, "本地端点属于其他服务或工作区，已拒绝连接。"},
        StatusCase{"other service", reply(200, status_json("running", "p1", "/srv/workspace", "svc-2")),
                   StatusProbe::Kind::Rejected, "本地端点属于其他服务或工作区，已拒绝连接。"}),
    [](auto const& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "html page"
        // becomes "html_page".
        std::string name = info.param.label;
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // can hold.
        std::ranges::replace_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

TEST(ServiceRequests, EveryRequestCarriesTheBearerTokenAndTheBudget)
{
    // Nothing is queued, so the call itself fails. Its result is dropped because only the recorded
    // request is of interest.
    FakeTransport http;
    (void)fetch_service_status(http, endpoint(), context(), 1500ms);
    ASSERT_EQ(http.sent.size(), 1u);
    auto const& request = http.sent[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.url, "http://127.0.0.1:4321/api/v1/service");
    EXPECT_EQ(request.budget, 1500ms);
    // The exact count shows that a GET carries no other header, and the assertion protects the
    // index below.
    ASSERT_EQ(request.headers.size(), 1u);
    EXPECT_EQ(request.headers[0].first, "Authorization");
    EXPECT_EQ(request.headers[0].second, "Bearer " + std::string(token));
}

// ---------------------------------------------------------------- identity

TEST(ProbeServiceIdentity, MissingBuildEndpointFallsBackWithTheTimeLeft)
{
    // These three statuses are taken as "no such endpoint" and lead on to the status request. A
    // 500 does not, as BuildReplyDecides shows.
    for (int status : {404, 405, 501}) {
        FakeTransport http;
        http.request_time = 300ms;
        http.outcomes["/api/v1/service/build"].push_back(failure(HttpError::Kind::Status, status));
        http.outcomes["/api/v1/service"].push_back(reply(200, status_json()));
        EXPECT_EQ(probe_service_identity(http, endpoint(), context(), 1s), true) << status;
        ASSERT_EQ(http.sent.size(), 2u);
        // The budget covers both requests together: 1 s minus the 300 ms the first one took.
        EXPECT_EQ(http.sent[1].budget, 700ms);
    }
}

TEST(ProbeServiceIdentity, FallbackNeedsTimeLeftAndMapsARefusal)
{
    // The first request uses up the whole second, so no fallback is sent and the answer is false
    // rather than an error.
    FakeTransport spent;
    spent.request_time = 1s;
    spent.outcomes["/api/v1/service/build"].push_back(failure(HttpError::Kind::Status, 404));
    EXPECT_EQ(probe_service_identity(spent, endpoint(), context(), 1s), false);
    EXPECT_EQ(spent.sent.size(), 1u);

    // Here requests take no time, so the fallback does run. Its status names project p9, and the
    // rejection comes back as an error with the probe's message instead of as false.
    FakeTransport refused;
    refused.outcomes["/api/v1/service/build"].push_back(failure(HttpError::Kind::Status, 404));
    refused.outcomes["/api/v1/service"].push_back(reply(200, status_json("running", "p9")));
    EXPECT_EQ(probe_service_identity(refused, endpoint(), context(), 1s),
              std::unexpected(std::string("本地端点属于其他服务或工作区，已拒绝连接。")));
}

TEST(ProbeServiceIdentity, BuildReplyDecides)
{
    struct Case {
        Outcome outcome;
        // Three answers are possible: true for this service, false when there was nothing to judge
        // (an empty 204, a 500, a timeout), and an error text when the reply was unreadable or
        // came from another service.
        std::expected<bool, std::string> expected;
        // Stays at 1 in each row, which shows that none of these outcomes triggers the fallback to
        // the status endpoint.
        std::size_t requests;
    };
    std::vector<Case> cases = {
        {reply(200, build_json("", "svc-1", 2)), true, 1}, // schema and capabilities not looked at here
        {reply(204, ""), false, 1},
        {failure(HttpError::Kind::Status, 500), false, 1},
        {failure(HttpError::Kind::Timeout), false, 1},
        {reply(200, "not json"), std::unexpected(std::string("本地服务返回了无效的身份信息。")), 1},
        {reply(200, build_json("", "svc-2")), std::unexpected(std::string("本地端点属于其他服务或工作区，已拒绝连接。")), 1},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        FakeTransport http;
        http.outcomes["/api/v1/service/build"].push_back(cases[i].outcome);
        EXPECT_EQ(probe_service_identity(http, endpoint(), context(), 1s), cases[i].expected) << i;
        EXPECT_EQ(http.sent.size(), cases[i].requests) << i;
    }
}

TEST(ProbeBuildEndpoint, OnlyAConfirmedCapabilityOfThisServiceCounts)
{
    struct Case {
        Outcome outcome;
        bool expected;
    };
    // The first row is accepted and each later one departs from it in one respect: no
    // capabilities, capabilities without desktop_cors, schema version 2, another service, 203
    // instead of 200, or a failed request. This probe is stricter than probe_service_identity,
    // which accepts schema 2 and missing capabilities.
    std::vector<Case> cases = {
        {reply(200, build_json()), true},
        {reply(200, build_json("")), false},
        {reply(200, build_json(R"(,"capabilities":{})")), false},
        {reply(200, build_json(R"(,"capabilities":{"desktop_cors":true})", "svc-1", 2)), false},
        {reply(200, build_json(R"(,"capabilities":{"desktop_cors":true})", "svc-2")), false},
        {reply(203, build_json()), false},
        {failure(HttpError::Kind::Status, 404), false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        FakeTransport http;
        http.outcomes["/api/v1/service/build"].push_back(cases[i].outcome);
        EXPECT_EQ(probe_build_endpoint(http, endpoint(), 2s), cases[i].expected) << i;
    }
}

// ---------------------------------------------------------------- version check requests

TEST(VersionCheckRequests, BuildIdentityWhateverTheStatusBelowFourHundred)
{
    FakeTransport http;
    // The three calls below take these in order: a 299 with a complete body is accepted, a 200
    // whose object lacks the fields is not, and neither is a 404.
    http.outcomes["/api/v1/service/build"] = {reply(299, build_json()), reply(200, "{}"),
                                              failure(HttpError::Kind::Status, 404)};
    auto first = fetch_build_identity(http, endpoint(), 4s);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->backend_version, "0.2.13");
    EXPECT_FALSE(fetch_build_identity(http, endpoint(), 4s).has_value());
    EXPECT_FALSE(fetch_build_identity(http, endpoint(), 4s).has_value());
}

TEST(VersionCheckRequests, ServedPageMustBeNonEmptyUtf8Html)
{
    using Headers = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        Outcome outcome;
        bool accepted;
    };
    // A missing content type is refused just like a wrong one. A control byte or a non-ASCII byte
    // in the header value spoils it even though the part before the semicolon is text/html. The
    // bytes ff and fe never occur in UTF-8, so that body is refused despite its good header.
    std::vector<Case> cases = {
        {reply(200, "<p>hé</p>", Headers{{"content-type", "text/html; charset=utf-8"}}), true},
        {reply(200, "<p></p>", Headers{{"content-type", "TEXT/HTML"}}), true},
        {reply(200, "<p></p>", Headers{{"content-type", "text/plain"}}), false},
        {reply(200, "<p></p>"), false},
        {reply(200, "<p></p>", Headers{{"content-type", "text/html; x=\x01"}}), false},
        {reply(200, "<p></p>", Headers{{"content-type", "text/html; x=\xc3\xa9"}}), false},
        {reply(200, "", Headers{{"content-type", "text/html"}}), false},
        {reply(200, "\xff\xfe", Headers{{"content-type", "text/html"}}), false},
        {failure(HttpError::Kind::Status, 500), false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        FakeTransport http;
        http.outcomes["/"].push_back(cases[i].outcome);
        EXPECT_EQ(fetch_served_page(http, endpoint(), 4s).has_value(), cases[i].accepted) << i;
    }
}

TEST(IsHtmlContentType, TypeBeforeParametersIgnoringCase)
{
    // Blanks and tabs around the type are ignored, and whatever follows the semicolon is not
    // compared, even if it is empty.
    for (auto value : {"text/html", " Text/HTML ; charset=utf-8", "text/html;", "\ttext/html\t"}) {
        EXPECT_TRUE(is_html_content_type(value)) << value;
    }
    // The match covers the whole type, so "text/htmlx" fails, and a blank inside it is not
    // skipped.
    for (auto value : {"text/htmlx", "application/xhtml+xml", "text/plain", "", "text/ html"}) {
        EXPECT_FALSE(is_html_content_type(value)) << value;
    }
}

// ---------------------------------------------------------------- shutdown

Status status_with_projects(nlohmann::json projects)
{
    // Version and service id reappear in the shutdown body as expected_version and service_id. The
    // projects are passed as raw JSON so that tests can supply malformed entries.
    Status status;
    status.service_id = "svc-1";
    status.version = "v7";
    status.phase = "running";
    status.projects = std::move(projects);
    return status;
}

TEST(RequestServiceShutdown, SendsSortedUniqueProjectsWithSortedKeys)
{
    FakeTransport http;
    http.outcomes["/api/v1/service/shutdown"].push_back(reply(202, ""));
    // The order is by byte, so "Beta" comes before "alpha" because capitals sort first. The second
    // "zeta" is dropped and the member "extra" has no effect.
    auto status = status_with_projects(nlohmann::json::parse(
        R"([{"project_id":"zeta"},{"project_id":"alpha","extra":1},{"project_id":"zeta"},{"project_id":"Beta"}])"));
    ASSERT_TRUE(request_service_shutdown(http, endpoint(), status, "cmd-1", 1s).has_value());
    ASSERT_EQ(http.sent.size(), 1u);
    auto const& request = http.sent[0];
    EXPECT_EQ(request.method, "POST");
    // Compared as text, so the order of the keys and the absence of blanks count as well.
    EXPECT_EQ(request.body, R"({"command_id":"cmd-1","expected_version":"v7","project_ids":["Beta","alpha","zeta"],)"
                            R"("service_id":"svc-1"})");
    // The status alone settles the outcome, so the transport is told not to read the reply's body.
    EXPECT_FALSE(request.read_body);
    EXPECT_EQ(request.headers.back(), (std::pair<std::string, std::string>{"Content-Type",
                                                                          "application/json; charset=utf-8"}));
}

TEST(RequestServiceShutdown, EmptyProjectsStillSendAndABadEntrySendsNothing)
{
    FakeTransport empty;
    empty.outcomes["/api/v1/service/shutdown"].push_back(reply(200, ""));
    // An empty list is a valid scope and is sent as such; only a malformed entry stops the
    // request.
    EXPECT_TRUE(request_service_shutdown(empty, endpoint(), status_with_projects(nlohmann::json::array()), "c", 1s));
    EXPECT_NE(empty.sent.at(0).body.find(R"("project_ids":[])"), std::string::npos);

    // One bad entry spoils the whole list: p1 next to a numeric id is not sent on its own, since
    // that would ask for a smaller scope than the service has.
    for (auto bad : {R"(["p1"])", R"([{"project_id":"p1"},{"project_id":3}])", R"([{"name":"p1"}])"}) {
        FakeTransport http;
        auto result = request_service_shutdown(http, endpoint(), status_with_projects(nlohmann::json::parse(bad)),
                                               "c", 1s);
        EXPECT_EQ(result, std::unexpected(std::string("服务缺少项目范围，未发送退出请求。"))) << bad;
        EXPECT_TRUE(http.sent.empty()) << bad;
    }
}

TEST(PostServiceJson, StatusesBelowFourHundredSucceed)
{
    FakeTransport http;
    // References into a std::map stay valid when other keys are added, so the queue can be filled
    // through this one.
    auto& queue = http.outcomes["/api/v1/service/shutdown/abc/finish"];
    queue = {reply(302, ""), failure(HttpError::Kind::Status, 409), failure(HttpError::Kind::Timeout)};
    nlohmann::json body = {{"service_id", "svc-1"}, {"acknowledge_unconfirmed", false}};
    EXPECT_TRUE(post_service_json(http, endpoint(), "/api/v1/service/shutdown/abc/finish", body, 1s).has_value());
    // The literal above names service_id first, but nlohmann::json keeps object keys sorted, so
    // the text begins with acknowledge_unconfirmed.
    EXPECT_EQ(http.sent[0].body, R"({"acknowledge_unconfirmed":false,"service_id":"svc-1"})");
    // The 409 and the timeout are reported with the same message.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(post_service_json(http, endpoint(), "/api/v1/service/shutdown/abc/finish", body, 1s),
                  std::unexpected(std::string("服务尚未确认退出请求。")));
    }
}

// ---------------------------------------------------------------- attachments

TEST(UploadAttachment, LimitsAreCheckedBeforeAnyRequest)
{
    struct Case {
        std::string project;
        std::size_t size;
        // Empty means that the upload must go out; otherwise it holds the expected error text.
        std::optional<std::string> refusal;
    };
    // The size limit is inclusive: exactly max_attachment_bytes passes and one byte more is
    // refused. A project id may not contain a slash or a dot, start with a hyphen or have 129
    // characters.
    std::vector<Case> cases = {
        {"p1", max_attachment_bytes, std::nullopt},
        {"p1", max_attachment_bytes + 1, "文件超过 25 MiB 大小限制。"},
        {"p1", 0, "不支持上传空文件。"},
        {"a/b", 1, "无效的 Project 标识。"},
        {"a.b", 1, "无效的 Project 标识。"},
        {"-a", 1, "无效的 Project 标识。"},
        {std::string(129, 'a'), 1, "无效的 Project 标识。"},
    };
    for (auto const& c : cases) {
        FakeTransport http;
        // Queued for the refused cases too, so if a check were missing the upload would succeed
        // and the test would notice.
        http.outcomes["/api/v1/projects/" + c.project + "/attachments?name=f"].push_back(
            reply(200, R"({"path":"att/f"})"));
        auto result = upload_attachment(http, endpoint(), c.project, "f", std::string(c.size, 'x'), 30s);
        if (c.refusal) {
            EXPECT_EQ(result, std::unexpected(*c.refusal)) << c.project << " " << c.size;
            EXPECT_TRUE(http.sent.empty());
        } else {
            EXPECT_EQ(result, std::string("att/f"));
            ASSERT_EQ(http.sent.size(), 1u);
            EXPECT_EQ(http.sent[0].body.size(), c.size);
            EXPECT_EQ(http.sent[0].headers.back().second, "application/octet-stream");
        }
    }
}

TEST(UploadAttachment, FileNameIsPercentEncodedByte)
{
    // Letters, '.', '-', '_' and '~' stay as they are. A blank becomes %20 and not '+', and a
    // slash is encoded as well.
    EXPECT_EQ(encode_query_value("a b~c/d.e-f_g"), "a%20b~c%2Fd.e-f_g");
    // Encoding works on UTF-8 bytes: this one character takes three, E5 9B BE.
    EXPECT_EQ(encode_query_value("图.png"), "%E5%9B%BE.png");
    EXPECT_EQ(encode_query_value("100%&=?#+"), "100%25%26%3D%3F%23%2B");

    // An empty file name is allowed and leaves "?name=" at the end of the URL. The 201 shows that
    // success is not tied to 200.
    FakeTransport http;
    http.outcomes["/api/v1/projects/p1/attachments?name="].push_back(reply(201, R"({"path":"x"})"));
    EXPECT_EQ(upload_attachment(http, endpoint(), "p1", "", "data", 30s), std::string("x"));
}

TEST(UploadAttachment, RepliesMapToTheirMessages)
{
    struct Case {
        Outcome outcome;
        std::expected<std::string, std::string> expected;
    };
    // A 413 gets the same message as a lost connection. A repeated "path" key makes the reply
    // invalid instead of letting one value win, and an empty path has a message of its own. Other
    // members such as "bytes" are ignored.
    std::vector<Case> cases = {
        {reply(200, R"({"path":"attachments/a.txt","bytes":4})"), std::string("attachments/a.txt")},
        {failure(HttpError::Kind::Status, 413), std::unexpected(std::string("附件上传失败，请确认本地服务连接正常。"))},
        {failure(HttpError::Kind::Transport), std::unexpected(std::string("附件上传失败，请确认本地服务连接正常。"))},
        {reply(200, R"({"path":1})"), std::unexpected(std::string("附件上传返回了无效的响应。"))},
        {reply(200, R"({"path":"a","path":"b"})"), std::unexpected(std::string("附件上传返回了无效的响应。"))},
        {reply(200, R"({"path":""})"), std::unexpected(std::string("附件上传未返回有效路径。"))},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        FakeTransport http;
        http.outcomes["/api/v1/projects/p1/attachments?name=a.txt"].push_back(cases[i].outcome);
        EXPECT_EQ(upload_attachment(http, endpoint(), "p1", "a.txt", "data", 30s), cases[i].expected) << i;
    }
}

} // namespace
} // namespace tessoric
