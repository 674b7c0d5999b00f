// Runs every URL parsing case and every domain-to-ASCII case of the web-platform-tests data.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "shell/base/json.hpp"
#include "shell/url/url.hpp"

namespace {

using shell::JsonValue;
using shell::ParsedUrl;

// Cases whose expected result comes from a newer Unicode IDNA table than the one in ICU 72
// (Unicode 15.0). Keyed by the entry's position in toascii.json.
struct UnicodeVersionCase {
    std::string_view input;
    std::string_view reason;
};
std::map<std::size_t, UnicodeVersionCase> const kToAsciiUnicodeVersionCases = {
    {65, {"look\u180Eout.net", "U+180E is ignored from Unicode 16; ICU 72's IDNA table has it disallowed"}},
    {73, {"look\u206Bout.net", "U+206B is ignored from Unicode 16; ICU 72's IDNA table has it disallowed"}},
    {80, {"\u04C0.com", "U+04C0 maps to U+04CF from Unicode 15.1; ICU 72's IDNA table has it disallowed"}},
    {81, {"\U0002F868.com", "U+2F868 maps to U+36FC from Unicode 15.1; ICU 72's IDNA table has it disallowed"}},
    {82, {"\u2183.com", "U+2183 maps to U+2184 from Unicode 15.1; ICU 72's IDNA table has it disallowed"}},
    {86, {"\u1E9E.com", "U+1E9E maps to U+00DF from Unicode 15.1; ICU 72's IDNA table maps it to \"ss\""}},
    {87, {"\u1E9E.foo.com", "U+1E9E maps to U+00DF from Unicode 15.1; ICU 72's IDNA table maps it to \"ss\""}},
};

struct WptCase {
    std::size_t index;  // position in the JSON array, comments included
    JsonValue entry;
};

void PrintTo(WptCase const& c, std::ostream* out)
{
    *out << "entry " << c.index << ": " << c.entry.dump();
}

std::vector<WptCase> load_cases(std::string const& file_name)
{
    std::ifstream in{std::string{ZORVEL_TEST_DATA_DIR} + "/wpt/" + file_name};
    std::vector<WptCase> cases;
    if (!in) {
        return cases;
    }
    JsonValue const all = JsonValue::parse(in);
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].is_object()) {
            cases.push_back({i, all[i]});
        }
    }
    return cases;
}

std::string case_name(testing::TestParamInfo<WptCase> const& info)
{
    return "entry_" + std::to_string(info.param.index);
}

std::string describe(JsonValue const& entry)
{
    return "input " + entry["input"].dump() + " base " + entry.value("base", JsonValue{}).dump();
}

// The URL's parts as the script-facing getters show them.
std::string protocol(ParsedUrl const& url)
{
    return std::string{url.scheme()} + ":";
}
std::string hostname(ParsedUrl const& url)
{
    return std::string{url.host().value_or("")};
}
std::string port(ParsedUrl const& url)
{
    return url.port() ? std::to_string(*url.port()) : "";
}
std::string host(ParsedUrl const& url)
{
    return url.port() ? hostname(url) + ":" + port(url) : hostname(url);
}
std::string search(ParsedUrl const& url)
{
    auto const query = url.query();
    return query && !query->empty() ? "?" + std::string{*query} : "";
}
std::string hash(ParsedUrl const& url)
{
    auto const fragment = url.fragment();
    return fragment && !fragment->empty() ? "#" + std::string{*fragment} : "";
}

class UrlTestData : public testing::TestWithParam<WptCase> {};

TEST_P(UrlTestData, ParsesAsExpected)
{
    JsonValue const& entry = GetParam().entry;
    SCOPED_TRACE(describe(entry));
    std::string const input = entry["input"].get<std::string>();
    JsonValue const base_text = entry.value("base", JsonValue{});

    shell::Result<ParsedUrl> base;
    if (!base_text.is_null()) {
        base = ParsedUrl::parse(base_text.get<std::string>());
    }
    shell::Result<ParsedUrl> url = base_text.is_null() ? ParsedUrl::parse(input)
                                   : base              ? ParsedUrl::parse(input, &*base)
                                                       : base;
    if (entry.value("failure", false)) {
        EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
        return;
    }
    ASSERT_TRUE(url.has_value()) << url.error().text();
    EXPECT_EQ(url->href(), entry["href"].get<std::string>());
    EXPECT_EQ(protocol(*url), entry["protocol"].get<std::string>());
    EXPECT_EQ(url->username(), entry["username"].get<std::string>());
    EXPECT_EQ(url->password(), entry["password"].get<std::string>());
    EXPECT_EQ(host(*url), entry["host"].get<std::string>());
    EXPECT_EQ(hostname(*url), entry["hostname"].get<std::string>());
    EXPECT_EQ(port(*url), entry["port"].get<std::string>());
    EXPECT_EQ(url->path(), entry["pathname"].get<std::string>());
    EXPECT_EQ(search(*url), entry["search"].get<std::string>());
    EXPECT_EQ(hash(*url), entry["hash"].get<std::string>());
    if (entry.contains("origin")) {
        EXPECT_EQ(url->origin(), entry["origin"].get<std::string>());
    }
}

INSTANTIATE_TEST_SUITE_P(Wpt, UrlTestData, testing::ValuesIn(load_cases("urltestdata.json")), case_name);

class ToAsciiTestData : public testing::TestWithParam<WptCase> {
protected:
    void SetUp() override
    {
        auto const excluded = kToAsciiUnicodeVersionCases.find(GetParam().index);
        if (excluded != kToAsciiUnicodeVersionCases.end()) {
            // The data file must still hold the excluded case at this position.
            ASSERT_EQ(GetParam().entry["input"].get<std::string>(), excluded->second.input);
            GTEST_SKIP() << excluded->second.reason;
        }
    }
};

TEST_P(ToAsciiTestData, DomainToAscii)
{
    JsonValue const& entry = GetParam().entry;
    SCOPED_TRACE(describe(entry));
    auto const result = shell::domain_to_ascii(entry["input"].get<std::string>());
    if (entry["output"].is_null()) {
        EXPECT_FALSE(result.has_value()) << "converted to " << *result;
    } else {
        ASSERT_TRUE(result.has_value()) << result.error().text();
        EXPECT_EQ(*result, entry["output"].get<std::string>());
    }
}

TEST_P(ToAsciiTestData, AsHostOfHttpsUrl)
{
    JsonValue const& entry = GetParam().entry;
    SCOPED_TRACE(describe(entry));
    auto const url = ParsedUrl::parse("https://" + entry["input"].get<std::string>() + "/x");
    if (entry["output"].is_null()) {
        EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
    } else {
        ASSERT_TRUE(url.has_value()) << url.error().text();
        EXPECT_EQ(host(*url), entry["output"].get<std::string>());
        EXPECT_EQ(hostname(*url), entry["output"].get<std::string>());
        EXPECT_EQ(url->path(), "/x");
    }
}

INSTANTIATE_TEST_SUITE_P(Wpt, ToAsciiTestData, testing::ValuesIn(load_cases("toascii.json")), case_name);

TEST(WptData, FilesAreThere)
{
    EXPECT_FALSE(load_cases("urltestdata.json").empty());
    EXPECT_FALSE(load_cases("toascii.json").empty());
}

}  // namespace
