/*
 * Writes connection files into a temporary private state directory and checks how read_ready_file
 * judges them. A read ends as an endpoint, as not yet there, or as invalid with an exact message.
 * Fixture supplies a matching workspace, context and valid record; the table tests then spoil one
 * thing in that record, while the later tests vary the path, the kind of file, its size and its
 * format. A file has to be written before it is read, and the last test compares two endpoints.
 */
#include "connection/ready_file.h"
#include "support/temp_dir.h"

#include <ostream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

namespace tessoric {
namespace {

using test::TempDir;

// Sixteen hexadecimal digits four times over, 64 characters in lower case. The table shows that
// 63, 65 or upper-case letters are refused.
std::string const token = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

constexpr char location[] = "连接文件不在本工作区的私有目录中。";
constexpr char not_regular[] = "本地服务记录不是受支持的常规文件。";
constexpr char format[] = "本地服务记录不完整或格式无效。";
constexpr char mismatch[] = "连接文件与本次服务、Project 或工作区不匹配。";
constexpr char bad_url[] = "服务返回了无效的本地地址。";
constexpr char bad_token[] = "服务返回了无效的访问凭据。";
constexpr char not_loopback[] = "服务地址必须是本机 IPv4 回环地址。";

// A workspace and a private state directory as the launch options leave them.
struct Fixture {
    TempDir dir;
    WorkspaceContext context;
    std::filesystem::path ready;

    // The root is resolved first, so the context holds real paths, as the reader compares resolved
    // locations. Both directories are created but the ready file is only named: until a test
    // writes it, a read finds nothing.
    Fixture()
    {
        auto root = std::filesystem::canonical(dir.path());
        std::filesystem::create_directories(root / "workspace");
        std::filesystem::create_directories(root / "state");
        context.workspace = root / "workspace";
        context.private_state = root / "state";
        context.project_id = "first-tess";
        ready = context.private_state / "web-ready-desktop-x.json";
    }

    // Agrees with the context in project and workspace, so it is accepted as it stands. The
    // default URL carries the token in its fragment.
    nlohmann::json record(std::string url = "http://127.0.0.1:8123/#token=" + token) const
    {
        return {{"url", url}, {"service_id", "svc-1"}, {"project_id", "first-tess"},
                {"workspace", context.workspace.native()}};
    }

    // Without an expected id any well-formed service id is accepted; with one, the record must
    // carry the same.
    ReadyRead read(std::optional<std::string_view> expected = std::nullopt) const
    {
        return read_ready_file(ready, context, expected);
    }
};

// ---- The content of the file: one table, message or endpoint ----

struct ContentCase {
    std::string name;
    // Gets the valid record to edit in place, and the fixture for cases that need its real paths,
    // which differ from run to run.
    std::function<void(nlohmann::json&, Fixture const&)> change;
    std::string message; // empty: accepted
    // Expected origin in normalised form, which may differ from the text in the record: port 80 is
    // the default for http and disappears.
    std::string origin = "http://127.0.0.1:8123";
};

// Failure lines name the case instead of dumping its bytes.
void PrintTo(ContentCase const& c, std::ostream* os) { *os << c.name; }

class ReadyContent : public testing::TestWithParam<ContentCase> {};

TEST_P(ReadyContent, Checks)
{
    auto const& c = GetParam();
    Fixture f;
    auto record = f.record();
    c.change(record, f);
    test::write_text(f.ready, record.dump());
    auto result = f.read();
    if (c.message.empty()) {
        // Fatal, because the lines below dereference the endpoint.
        ASSERT_EQ(result.status, ReadyStatus::Endpoint) << result.message;
        EXPECT_EQ(result.endpoint->token, token);
        EXPECT_EQ(result.endpoint->service_id, "svc-1");
        EXPECT_EQ(service_origin(*result.endpoint), c.origin);
        EXPECT_EQ(result.endpoint->url.href(), c.origin + "/#token=" + token);
    } else {
        EXPECT_EQ(result.status, ReadyStatus::Invalid);
        EXPECT_EQ(result.message, c.message);
        // An invalid record must not hand out a half-checked endpoint next to its message.
        EXPECT_FALSE(result.endpoint.has_value());
    }
}

// The text is captured by copy, since the returned function runs long after this call has ended.
// The same goes for set below.
auto url(std::string text)
{
    return [text](nlohmann::json& r, Fixture const&) { r["url"] = text; };
}
auto set(std::string key, nlohmann::json value)
{
    return [key, value](nlohmann::json& r, Fixture const&) { r[key] = value; };
}
std::string with_token(std::string prefix) { return prefix + "#token=" + token; }

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadyContent,
    testing::Values(
        ContentCase{"valid", [](auto&, auto&) {}, ""},
        ContentCase{"port_without_slash", url(with_token("http://127.0.0.1:8123")), ""},
        ContentCase{"explicit_port_80", url(with_token("http://127.0.0.1:80/")), "", "http://127.0.0.1"},
        ContentCase{"upper_case_scheme", url(with_token("HTTP://127.0.0.1:8123/")), ""},
        ContentCase{"short_ipv4", url(with_token("http://127.1:8123/")), ""},
        ContentCase{"hex_ipv4", url(with_token("http://0x7f000001:8123/")), ""},
        ContentCase{"workspace_trailing_slash",
                    [](nlohmann::json& r, Fixture const& f) { r["workspace"] = f.context.workspace.native() + "/"; },
                    ""},
        ContentCase{"service_id_129", set("service_id", std::string(129, 's')), mismatch},
        ContentCase{"service_id_leading_hyphen", set("service_id", "-svc"), mismatch},
        ContentCase{"other_project", set("project_id", "other"), mismatch},
        ContentCase{"project_case_differs", set("project_id", "First-tess"), mismatch},
        ContentCase{"other_workspace", set("workspace", "/tmp"), mismatch},
        ContentCase{"relative_workspace", set("workspace", "workspace"), mismatch},
        ContentCase{"unparsable_url", url("not a url"), bad_url},
        ContentCase{"bad_port", url(with_token("http://127.0.0.1:99999/")), bad_url},
        ContentCase{"no_fragment", url("http://127.0.0.1:8123/"), bad_token},
        ContentCase{"upper_case_token", url("http://127.0.0.1:8123/#token=" + std::string(64, 'A')), bad_token},
        ContentCase{"token_63", url("http://127.0.0.1:8123/#token=" + token.substr(1)), bad_token},
        ContentCase{"token_65", url("http://127.0.0.1:8123/#token=" + token + "0"), bad_token},
        ContentCase{"fragment_other_key", url("http://127.0.0.1:8123/#tokem=" + token), bad_token},
        ContentCase{"token_checked_before_address", url("http://localhost:8123/"), bad_token},
        ContentCase{"localhost", url(with_token("http://localhost:8123/")), not_loopback},
        ContentCase{"other_loopback", url(with_token("http://127.0.0.2:8123/")), not_loopback},
        ContentCase{"any_address", url(with_token("http://0.0.0.0:8123/")), not_loopback},
        ContentCase{"routable_address", url(with_token("http://10.0.0.1:8123/")), not_loopback},
        ContentCase{"ipv6_loopback", url(with_token("http://[::1]:8123/")), not_loopback},
        ContentCase{"https", url(with_token("https://127.0.0.1:8123/")), not_loopback},
        ContentCase{"port_zero", url(with_token("http://127.0.0.1:0/")), not_loopback},
        ContentCase{"path", url(with_token("http://127.0.0.1:8123/api")), not_loopback},
        ContentCase{"bare_query", url(with_token("http://127.0.0.1:8123/?")), not_loopback},
        ContentCase{"query", url(with_token("http://127.0.0.1:8123/?a=1")), not_loopback},
        ContentCase{"user_name", url(with_token("http://u@127.0.0.1:8123/")), not_loopback},
        ContentCase{"password_only", url(with_token("http://:p@127.0.0.1:8123/")), not_loopback}),
    [](auto const& info) { return info.param.name; });

// ---- Where the file is and what it is ----

TEST(ReadyFile, ExpectedServiceIdMustMatch)
{
    Fixture f;
    test::write_text(f.ready, f.record().dump());
    EXPECT_EQ(f.read("svc-1").status, ReadyStatus::Endpoint);
    EXPECT_EQ(f.read("svc-2").message, mismatch);
}

TEST(ReadyFile, LocationMustBeInsidePrivateState)
{
    Fixture f;
    // The same valid content goes to each place, so the location alone decides the outcome.
    auto content = f.record().dump();
    auto const& state = f.context.private_state;
    test::write_text(state / "sub" / "ready.json", content);
    test::write_text(f.context.workspace / "ready.json", content);
    // The sibling's name begins with "state", so comparing paths as plain text would wrongly take
    // it for a place inside the private state.
    test::write_text(state.parent_path() / "state-sibling" / "ready.json", content);

    EXPECT_EQ(read_ready_file(state / "sub" / "ready.json", f.context, {}).status, ReadyStatus::Endpoint);
    // Two of these need care. "sub/../sub" does lead to a valid file inside, yet a path with a
    // parent jump is refused. A missing directory is a wrong location, not a file that is still to
    // come.
    for (auto const& path : {f.context.workspace / "ready.json", state.parent_path() / "state-sibling/ready.json",
                             state / "sub/../sub/ready.json", std::filesystem::path("state/ready.json"),
                             state / "missing-dir/ready.json"}) {
        auto result = read_ready_file(path, f.context, {});
        EXPECT_EQ(result.message, location) << path;
    }
    // A link from elsewhere into the private state counts where it resolves to.
    std::filesystem::create_directory_symlink(state / "sub", f.context.workspace / "into-state");
    EXPECT_EQ(read_ready_file(f.context.workspace / "into-state/ready.json", f.context, {}).status,
              ReadyStatus::Endpoint);
}

TEST(ReadyFile, MissingIsNotYetButOddEntriesAreRefused)
{
    Fixture f;
    // The directory exists and the file does not, which is the normal state while a service is
    // starting, so it is no error.
    EXPECT_EQ(f.read().status, ReadyStatus::NotYet);

    auto target = f.context.private_state / "real.json";
    test::write_text(target, f.record().dump());
    // The target is a valid record in the right directory, so the link itself is what is refused.
    // Links are tolerated in the directory part of the path, as the test above shows, but not as
    // the last entry.
    std::filesystem::create_symlink(target, f.ready);
    EXPECT_EQ(f.read().message, not_regular);

    // Removes the link and leaves its target, freeing the name for the next kind of entry.
    std::filesystem::remove(f.ready);
    std::filesystem::create_directory(f.ready);
    EXPECT_EQ(f.read().message, not_regular);

    std::filesystem::remove(f.ready);
    // Opening a pipe for reading normally waits for a writer, and there is none here. A reader
    // that did so before checking the kind of file would hang this test.
    ASSERT_EQ(::mkfifo(f.ready.c_str(), 0600), 0);
    EXPECT_EQ(f.read().message, not_regular);
}

TEST(ReadyFile, SizeLimitAndFormat)
{
    Fixture f;
    test::write_text(f.ready, "");
    EXPECT_EQ(f.read().message, format);

    // A valid record padded with trailing white space to exactly the limit is read.
    auto content = f.record().dump();
    // White space after the JSON value is allowed, so the padding changes the size and nothing
    // else.
    content.resize(max_ready_file_bytes, ' ');
    test::write_text(f.ready, content);
    EXPECT_EQ(f.read().status, ReadyStatus::Endpoint);

    content.push_back(' ');
    test::write_text(f.ready, content);
    // One byte over the limit gives the same message as a link or a directory, not the one about
    // format.
    EXPECT_EQ(f.read().message, not_regular);

    // Four kinds of bad content: text after the record, a byte that is not UTF-8, an array in
    // place of an object, and a byte order mark in front of an otherwise valid record.
    for (std::string bad : {f.record().dump() + "x", std::string("{\"url\":\"\xFF\"}"), std::string("[]"),
                            std::string("\xEF\xBB\xBF") + f.record().dump()}) {
        test::write_text(f.ready, bad);
        EXPECT_EQ(f.read().message, format);
    }
    // A final newline, which many writers add, is accepted, in contrast to the "x" above.
    test::write_text(f.ready, f.record().dump() + "\n");
    EXPECT_EQ(f.read().status, ReadyStatus::Endpoint);
}

TEST(ServiceEndpoint, SameServiceMeansSameIdAndUrl)
{
    Fixture f;
    test::write_text(f.ready, f.record().dump());
    auto a = f.read();
    // Overwrites the file after the first read. The service id stays "svc-1" and only the port
    // changes from 8123 to 8124, which is enough to make it another service.
    test::write_text(f.ready, f.record(with_token("http://127.0.0.1:8124/")).dump());
    auto b = f.read();
    // Both must be present before they are dereferenced for the comparison.
    ASSERT_TRUE(a.endpoint && b.endpoint);
    EXPECT_EQ(*a.endpoint, *a.endpoint);
    EXPECT_FALSE(*a.endpoint == *b.endpoint);
}

} // namespace
} // namespace tessoric
