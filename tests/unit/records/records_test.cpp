/*
 * Pins down which bytes the JSON record readers take and which they refuse, then checks the
 * identifier rules and id generation. Two parameterised suites do the bulk of it: one feeds whole
 * documents to the strict parser, the other sends each row through a small dispatcher to the
 * reader that the row names. Both compare only whether a value came back, so the plain tests after
 * them look at field values, defaults and error sentences. Most record rows are spliced from
 * shared field fragments, which leaves in the row just the part that it varies.
 */
#include "base/identifiers.h"
#include "connection/records.h"

#include <ostream>

#include <gtest/gtest.h>

namespace tessoric {
namespace {

// ---- The strict document rules, shared by every reader ----

struct DocumentCase {
    std::string name;
    std::string bytes;
    bool accepted;
};

// Failure lines name the case instead of dumping its bytes.
void PrintTo(DocumentCase const& c, std::ostream* os) { *os << c.name; }

class StrictDocument : public testing::TestWithParam<DocumentCase> {};

// A row fails in either direction: a refused document that parses, or an accepted one that does
// not. The parsed value and the reason for a refusal are not looked at, so a new row should break
// one rule only, or it may pass for the wrong reason.
TEST_P(StrictDocument, AcceptsExactlyOneCleanValue)
{
    auto const& c = GetParam();
    EXPECT_EQ(parse_strict_json(c.bytes).has_value(), c.accepted);
}

// The NUL row gives its length, 7 bytes of JSON plus the NUL makes 8, because a plain literal
// would end at the NUL and turn into a valid document. In the UTF-8 row, C3 opens a two-byte
// sequence and 28 cannot continue it. The oversize row is a well-formed string of the limit plus
// two quotes, so its size alone is wrong. Thirty thousand open brackets must be accepted, which a
// parser with a low depth cap would not manage. A repeated key is refused even with equal values,
// but sibling objects may share one.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrictDocument,
    testing::Values(DocumentCase{"surrounding_whitespace", " \t\r\n{\"a\":1}\n\r\t ", true},
                    DocumentCase{"trailing_letter", "{\"a\":1}x", false},
                    DocumentCase{"second_value", "{\"a\":1} {}", false},
                    DocumentCase{"trailing_nul", std::string("{\"a\":1}\0", 8), false},
                    DocumentCase{"form_feed_is_not_whitespace", "{\"a\":1}\f", false},
                    DocumentCase{"byte_order_mark", "\xEF\xBB\xBF{\"a\":1}", false},
                    DocumentCase{"comment", "{\"a\":1} // note", false},
                    DocumentCase{"empty", "", false},
                    DocumentCase{"truncated", "{\"a\":", false},
                    DocumentCase{"repeated_key", "{\"a\":1,\"a\":1}", false},
                    DocumentCase{"repeated_key_nested", "{\"a\":{\"b\":1,\"b\":2}}", false},
                    DocumentCase{"same_key_in_sibling_objects", "[{\"b\":1},{\"b\":2}]", true},
                    DocumentCase{"invalid_utf8_in_string", "{\"a\":\"\xC3\x28\"}", false},
                    DocumentCase{"lone_surrogate_escape", "{\"a\":\"\\ud800\"}", false},
                    DocumentCase{"utf8_text", "{\"a\":\"\xE5\xB7\xA5\xE4\xBD\x9C\"}", true},
                    DocumentCase{"oversize", "\"" + std::string(max_json_document_bytes, 'a') + "\"", false},
                    DocumentCase{"deep_nesting", std::string(30000, '[') + std::string(30000, ']'), true}),
    [](auto const& info) { return info.param.name; });

// ---- One table over all record readers ----

enum class Reader { Anchor, Ready, Build, Status, Upload };

struct RecordCase {
    std::string name;
    // Picks the reader that gets the bytes; the same bytes could be fine for one reader and
    // refused by another.
    Reader reader;
    std::string bytes;
    bool accepted;
};

void PrintTo(RecordCase const& c, std::ostream* os) { *os << c.name; }

// The readers return different record types, so each result is reduced to whether it holds a
// value; that lets one table cover them all. A new enumerator needs its own case here, or its rows
// fall through to false and every refusal row for it passes without reading anything.
bool reads(Reader reader, std::string_view bytes)
{
    switch (reader) {
    case Reader::Anchor:
        return read_anchor(bytes).has_value();
    case Reader::Ready:
        return read_ready(bytes).has_value();
    case Reader::Build:
        return read_build_identity(bytes).has_value();
    case Reader::Status:
        return read_status(bytes).has_value();
    case Reader::Upload:
        return read_upload_reply(bytes).has_value();
    }
    // Reached only with a value that has no case above; without it the function would run off its
    // end.
    return false;
}

class RecordReaders : public testing::TestWithParam<RecordCase> {};

TEST_P(RecordReaders, AcceptOrRefuse)
{
    auto const& c = GetParam();
    EXPECT_EQ(reads(c.reader, c.bytes), c.accepted);
}

// Fields without the outer braces and without schema_version, so that a row can put its own
// variant in front and close the object. It is a std::string because the rows join it to literals
// with +, which two bare literals do not support.
std::string const anchor_body =
    R"("service_id":"s1","project_id":"p","workspace":"/w","ready_file":"/s/r.json")";
// Leaves out projects, which the status reader requires; the row status_without_projects uses this
// text alone and must be refused.
std::string const status_body = R"("service_id":"s1","project_id":"p","workspace":"/w","version":"1","phase":"running")";
// Leaves out schema_version and capabilities, the two fields that the build rows vary.
std::string const build_body = R"("service_id":"s1","backend_version":"0.2.13")";

// The build rows walk the edge of an unsigned 32-bit number: 4294967295 is read and 4294967296 is
// refused. The number must also be written as an integer, so 1.0 and 1e0 are refused although both
// equal 1. Version 2 is read, so this reader does not judge which versions are supported. Unlisted
// keys are skipped whatever they hold, as with the nested pid. The elements of projects may be of
// mixed types, but projects itself must be an array. An empty upload path still reads, so
// rejecting it is left to the caller.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordReaders,
    testing::Values(
        RecordCase{"anchor_ok", Reader::Anchor, "{\"schema_version\":1," + anchor_body + "}", true},
        RecordCase{"anchor_unlisted_key_skipped", Reader::Anchor,
                   "{\"pid\":{\"x\":[1,2]},\"schema_version\":1," + anchor_body + "}", true},
        RecordCase{"anchor_schema_as_text", Reader::Anchor, "{\"schema_version\":\"1\"," + anchor_body + "}", false},
        RecordCase{"anchor_missing_ready_file", Reader::Anchor,
                   R"({"schema_version":1,"service_id":"s","project_id":"p","workspace":"/w"})", false},
        RecordCase{"anchor_workspace_null", Reader::Anchor,
                   R"({"schema_version":1,"service_id":"s","project_id":"p","workspace":null,"ready_file":"/r"})",
                   false},
        RecordCase{"anchor_is_array", Reader::Anchor, "[]", false},
        RecordCase{"ready_ok_with_newline", Reader::Ready,
                   R"({"url":"http://127.0.0.1:1/","service_id":"s","project_id":"p","workspace":"/w"})"
                   "\n",
                   true},
        RecordCase{"ready_followed_by_letter", Reader::Ready,
                   R"({"url":"http://127.0.0.1:1/","service_id":"s","project_id":"p","workspace":"/w"}x)", false},
        RecordCase{"ready_service_id_number", Reader::Ready,
                   R"({"url":"u","service_id":7,"project_id":"p","workspace":"/w"})", false},
        RecordCase{"ready_repeated_url", Reader::Ready,
                   R"({"url":"a","url":"b","service_id":"s","project_id":"p","workspace":"/w"})", false},
        RecordCase{"build_schema_2", Reader::Build, "{\"schema_version\":2," + build_body + "}", true},
        RecordCase{"build_schema_max_u32", Reader::Build, "{\"schema_version\":4294967295," + build_body + "}", true},
        RecordCase{"build_schema_over_u32", Reader::Build, "{\"schema_version\":4294967296," + build_body + "}", false},
        RecordCase{"build_schema_negative", Reader::Build, "{\"schema_version\":-1," + build_body + "}", false},
        RecordCase{"build_schema_fraction", Reader::Build, "{\"schema_version\":1.5," + build_body + "}", false},
        RecordCase{"build_schema_point_zero", Reader::Build, "{\"schema_version\":1.0," + build_body + "}", false},
        RecordCase{"build_schema_exponent", Reader::Build, "{\"schema_version\":1e0," + build_body + "}", false},
        RecordCase{"build_schema_text", Reader::Build, "{\"schema_version\":\"1\"," + build_body + "}", false},
        RecordCase{"build_capabilities_not_object", Reader::Build,
                   "{\"schema_version\":1,\"capabilities\":true," + build_body + "}", false},
        RecordCase{"build_cors_text", Reader::Build,
                   "{\"schema_version\":1,\"capabilities\":{\"desktop_cors\":\"true\"}," + build_body + "}", false},
        RecordCase{"build_cors_null", Reader::Build,
                   "{\"schema_version\":1,\"capabilities\":{\"desktop_cors\":null}," + build_body + "}", false},
        RecordCase{"status_without_projects", Reader::Status, "{" + status_body + "}", false},
        RecordCase{"status_projects_object", Reader::Status, "{\"projects\":{}," + status_body + "}", false},
        RecordCase{"status_projects_mixed", Reader::Status, "{\"projects\":[1,\"x\",{}]," + status_body + "}", true},
        RecordCase{"status_phase_number", Reader::Status,
                   R"({"projects":[],"service_id":"s","project_id":"p","workspace":"/w","version":"1","phase":3})",
                   false},
        RecordCase{"upload_ok", Reader::Upload, R"({"path":"attachments/a.txt"})", true},
        RecordCase{"upload_empty_path_reads", Reader::Upload, R"({"path":""})", true},
        RecordCase{"upload_path_twice", Reader::Upload, R"({"path":"a","path":"a"})", false},
        RecordCase{"upload_not_utf8", Reader::Upload, "{\"path\":\"\xFF\"}", false},
        RecordCase{"upload_oversize", Reader::Upload,
                   "{\"path\":\"a\",\"pad\":\"" + std::string(max_json_document_bytes, ' ') + "\"}", false}),
    [](auto const& info) { return info.param.name; });

TEST(BuildIdentity, CapabilitiesDefaultToFalseWhetherAbsentOrEmpty)
{
    // Each variant starts with its own comma because it is added after the last field of
    // build_body. The three stand for no capabilities at all, an empty object, and an object with
    // only an unknown key.
    for (std::string extra : {"", R"(,"capabilities":{})", R"(,"capabilities":{"other":1})"}) {
        auto identity = read_build_identity("{\"schema_version\":1," + build_body + extra + "}");
        ASSERT_TRUE(identity) << extra;
        EXPECT_FALSE(identity->capabilities.desktop_cors);
        EXPECT_EQ(identity->schema_version, 1u);
        EXPECT_EQ(identity->backend_version, "0.2.13");
    }
    auto cors = read_build_identity("{\"schema_version\":1,\"capabilities\":{\"desktop_cors\":true}," + build_body + "}");
    ASSERT_TRUE(cors);
    EXPECT_TRUE(cors->capabilities.desktop_cors);
}

TEST(Status, NullAndAbsentShutdownReadTheSame)
{
    auto absent = read_status("{\"projects\":[{\"project_id\":\"p\"}]," + status_body + "}");
    auto null = read_status("{\"shutdown\":null,\"projects\":[{\"project_id\":\"p\"}]," + status_body + "}");
    // Sent with an object to show that the two empty results above come from the input, not from a
    // reader that drops the field.
    auto present = read_status("{\"shutdown\":{\"command_id\":\"c\"},\"projects\":[]," + status_body + "}");
    ASSERT_TRUE(absent && null && present);
    EXPECT_FALSE(absent->shutdown.has_value());
    EXPECT_FALSE(null->shutdown.has_value());
    // The null field must not disturb the rest of the record, so both inputs carry the same single
    // project.
    EXPECT_EQ(absent->projects, null->projects);
    EXPECT_EQ(present->shutdown->at("command_id"), "c");
}

TEST(Records, TextIsTakenAsWrittenAndFailuresShowOneSentence)
{
    // The id has spaces around it and the workspace ends in a slash; both must come back
    // unchanged, since trimming or path clean-up would alter what later comparisons see.
    auto anchor = read_anchor(R"({"schema_version":1,"service_id":" S ","project_id":"P","workspace":"/w/","ready_file":"/s/r"})");
    ASSERT_TRUE(anchor);
    EXPECT_EQ(anchor->service_id, " S ");
    EXPECT_EQ(anchor->workspace, "/w/");
    auto failure = read_anchor("{");
    ASSERT_FALSE(failure);
    // The parser's own error is replaced by one fixed sentence for the user, whatever was wrong
    // with the bytes.
    EXPECT_EQ(record_format_error(failure.error()), "本地服务记录不完整或格式无效。");
}

// ---- Identifiers ----

TEST(Identifiers, Rule)
{
    // The first character must be an ASCII letter or digit; after it, '-' and '_' are allowed too,
    // as in 9a-B_c. Dots, spaces and UTF-8 letters are refused, and so is the empty text.
    struct Case {
        std::string text;
        bool valid;
    } const cases[] = {
        {"", false},           {"a", true},          {"-a", false},       {"_a", false},
        {"9a-B_c", true},      {"a.b", false},       {"a b", false},      {"caf\xC3\xA9", false},
        {std::string(128, 'x'), true}, {std::string(129, 'x'), false},
    };
    for (auto const& c : cases) {
        // The caller passes the length limit, and it is inclusive: 128 characters pass and 129 do
        // not.
        EXPECT_EQ(is_valid_identifier(c.text, 128), c.valid) << c.text;
    }
}

TEST(Identifiers, HexAndRandom)
{
    // Small values show the padding: 0 gives 00 and 15 gives 0f, so each byte takes two lower-case
    // digits.
    unsigned char const bytes[] = {0, 15, 255};
    EXPECT_EQ(hex_encode(bytes), "000fff");
    EXPECT_EQ(hex_encode({}), "");

    auto a = random_hex_id();
    auto b = random_hex_id();
    ASSERT_TRUE(a && b);
    // Two digits for a byte make 32 characters out of 16 random bytes.
    EXPECT_EQ(a->size(), 32u);
    EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(*a, *b);

    // An entropy source that fails must yield an error and no id, not a weaker one from elsewhere.
    // The system error is replaced by the fixed sentence checked below.
    auto failed = random_hex_id([](std::span<unsigned char>) -> std::expected<void, IoError> {
        return std::unexpected(IoError::system(EIO));
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "无法生成安全的本地启动标识。");
}

} // namespace
} // namespace tessoric
