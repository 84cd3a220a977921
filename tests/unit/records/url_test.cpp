/*
 * Compares the URL parser, part by part, with a recorded table of expected results. The JSON file
 * is loaded when the suite is set up, each entry becomes one test parameter, and a single test
 * checks either the refusal or all the components. Two helpers first bring query and fragment into
 * the form that the table uses. That form cannot tell an empty part from an absent one, so a
 * separate test covers the difference.
 */
#include "connection/url.h"
#include "support/case_names.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace tessoric {
namespace {

// Each case holds what Node's URL made of the input (tools/gen_url_cases.mjs).
struct UrlCase {
    nlohmann::json expected;
};

void PrintTo(UrlCase const& c, std::ostream* os) { *os << c.expected.at("input").dump(); }

std::vector<UrlCase> load_cases()
{
    std::ifstream in(std::string(TESSORIC_SOURCE_DIR) + "/tests/unit/records/url_cases.json");
    // A missing or broken table makes the parse throw, so the suite cannot quietly run with no
    // cases.
    auto document = nlohmann::json::parse(in);
    std::vector<UrlCase> cases;
    for (auto const& c : document.at("cases")) {
        cases.push_back(UrlCase{c});
    }
    return cases;
}

// The table has an empty text both for no query and for a lone '?', so the two are folded together
// here; hash_of does the same for '#'.
std::string search_of(Url const& url) { return url.query && !url.query->empty() ? "?" + *url.query : ""; }
std::string hash_of(Url const& url) { return url.fragment && !url.fragment->empty() ? "#" + *url.fragment : ""; }

class UrlAgreesWithBrowsers : public testing::TestWithParam<UrlCase> {};

TEST_P(UrlAgreesWithBrowsers, Components)
{
    auto const& e = GetParam().expected;
    auto url = parse_url(e.at("input").get<std::string>());
    if (!e.at("valid").get<bool>()) {
        EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
        return;
    }
    ASSERT_TRUE(url.has_value()) << url.error().description;
    EXPECT_EQ(url->href(), e.at("href"));
    // The table's protocol includes the colon, as in "http:", while the scheme is stored without
    // it.
    EXPECT_EQ(url->scheme + ":", e.at("protocol"));
    EXPECT_EQ(url->username, e.at("username"));
    EXPECT_EQ(url->password, e.at("password"));
    EXPECT_EQ(url->host.value_or(""), e.at("hostname"));
    EXPECT_EQ(url->port ? std::to_string(*url->port) : "", e.at("port"));
    EXPECT_EQ(url->path, e.at("pathname"));
    EXPECT_EQ(search_of(*url), e.at("search"));
    EXPECT_EQ(hash_of(*url), e.at("hash"));
    EXPECT_EQ(url->origin(), e.at("origin"));
}

INSTANTIATE_TEST_SUITE_P(NodeTable, UrlAgreesWithBrowsers, testing::ValuesIn(load_cases()),
                         [](testing::TestParamInfo<UrlCase> const& info) {
                             // Named without the fragment: inputs carry made-up tokens there.
                             auto const input = info.param.expected.at("input").get<std::string>();
                             // Without a '#', find gives npos and substr keeps the whole input.
                             // Inputs that differ only after the '#' are cut to the same text, so
                             // the index goes along to tell them apart.
                             return test::numbered_case_name(info.index, input.substr(0, input.find('#')));
                         });

TEST(Url, BareQueryAndFragmentAreKeptApartFromAbsentOnes)
{
    auto bare = parse_url("http://127.0.0.1:1/?#");
    auto none = parse_url("http://127.0.0.1:1/");
    ASSERT_TRUE(bare && none);
    EXPECT_EQ(bare->query, std::optional<std::string>(""));
    EXPECT_EQ(bare->fragment, std::optional<std::string>(""));
    EXPECT_EQ(none->query, std::nullopt);
    EXPECT_EQ(none->fragment, std::nullopt);
}

} // namespace
} // namespace tessoric
