// The URL behaviour the rest of the program relies on: parts, absent versus empty, failures, origins.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "shell/url/url.hpp"

namespace {

using shell::ParsedUrl;

struct PartsCase {
    std::string_view name;
    std::string_view input;
    std::string_view scheme;
    std::optional<std::string_view> host;
    std::optional<std::uint16_t> port;
    std::string_view path;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
    std::string_view href;
};

using std::nullopt;

PartsCase const kPartsCases[] = {
    {"https_host_and_scheme_lower_case", "HTTPS://Chat.Zorvel.APP/Some/Path", "https", "chat.zorvel.app", nullopt,
     "/Some/Path", nullopt, nullopt, "https://chat.zorvel.app/Some/Path"},
    {"bare_host_gets_root_path", "https://a.b", "https", "a.b", nullopt, "/", nullopt, nullopt, "https://a.b/"},
    {"query_absent", "https://a.b/p", "https", "a.b", nullopt, "/p", nullopt, nullopt, "https://a.b/p"},
    {"query_present_and_empty", "https://a.b/p?", "https", "a.b", nullopt, "/p", "", nullopt, "https://a.b/p?"},
    {"query_and_fragment", "https://a.b/p?x=1&y#frag", "https", "a.b", nullopt, "/p", "x=1&y", "frag",
     "https://a.b/p?x=1&y#frag"},
    {"fragment_present_and_empty", "https://a.b/#", "https", "a.b", nullopt, "/", nullopt, "", "https://a.b/#"},
    {"mailto_has_no_host", "mailto:x", "mailto", nullopt, nullopt, "x", nullopt, nullopt, "mailto:x"},
    {"tel_has_no_host", "tel:+1-555-0100", "tel", nullopt, nullopt, "+1-555-0100", nullopt, nullopt, "tel:+1-555-0100"},
    {"file_url_has_empty_host", "file:///home/user/report.pdf", "file", "", nullopt, "/home/user/report.pdf", nullopt,
     nullopt, "file:///home/user/report.pdf"},
    {"file_localhost_is_empty_host", "FILE://LocalHost/etc/hosts", "file", "", nullopt, "/etc/hosts", nullopt, nullopt,
     "file:///etc/hosts"},
    {"file_drive_letter", "file:c|/x/../y", "file", "", nullopt, "/c:/y", nullopt, nullopt, "file:///c:/y"},
    {"default_port_dropped", "https://a.b:443/x", "https", "a.b", nullopt, "/x", nullopt, nullopt, "https://a.b/x"},
    {"other_port_kept", "http://a.b:0443/", "http", "a.b", 443, "/", nullopt, nullopt, "http://a.b:443/"},
    {"ipv4_shortened_hex", "http://0x7f.1/", "http", "127.0.0.1", nullopt, "/", nullopt, nullopt, "http://127.0.0.1/"},
    {"ipv6_compressed", "http://[0:0:0:0:0:0:0:1]:8080/", "http", "[::1]", 8080, "/", nullopt, nullopt,
     "http://[::1]:8080/"},
    {"percent_encoded_idn_host", "https://b%C3%BCcher.DE/", "https", "xn--bcher-kva.de", nullopt, "/", nullopt, nullopt,
     "https://xn--bcher-kva.de/"},
    {"unicode_host", "https://Bücher.de/ä", "https", "xn--bcher-kva.de", nullopt, "/%C3%A4", nullopt, nullopt,
     "https://xn--bcher-kva.de/%C3%A4"},
    {"backslashes_and_dot_segments", "https:\\\\a.b\\x\\.\\%2E.\\y", "https", "a.b", nullopt, "/y", nullopt, nullopt,
     "https://a.b/y"},
    {"trimmed_and_tabs_removed", " \t\x01https://a.\nb/x\r\n ", "https", "a.b", nullopt, "/x", nullopt, nullopt,
     "https://a.b/x"},
    {"invalid_utf8_reads_as_replacement", "https://a.b/\xC3(?\xFF", "https", "a.b", nullopt, "/%EF%BF%BD(", "%EF%BF%BD",
     nullopt, "https://a.b/%EF%BF%BD(?%EF%BF%BD"},
    {"truncated_utf8_at_end", "https://a.b/\xE2\x82", "https", "a.b", nullopt, "/%EF%BF%BD", nullopt, nullopt,
     "https://a.b/%EF%BF%BD"},
    {"userinfo_encoded", "https://us er:p@ss@a.b/", "https", "a.b", nullopt, "/", nullopt, nullopt,
     "https://us%20er:p%40ss@a.b/"},
    {"non_special_opaque_host", "foo://Host%41/x", "foo", "Host%41", nullopt, "/x", nullopt, nullopt,
     "foo://Host%41/x"},
    {"empty_path_segment_keeps_slash_dot", "web+demo:/.//p", "web+demo", nullopt, nullopt, "//p", nullopt, nullopt,
     "web+demo:/.//p"},
};

void PrintTo(PartsCase const& c, std::ostream* out)
{
    *out << c.input;
}

class UrlParts : public testing::TestWithParam<PartsCase> {};

TEST_P(UrlParts, Parses)
{
    PartsCase const& c = GetParam();
    auto const url = ParsedUrl::parse(c.input);
    ASSERT_TRUE(url.has_value()) << url.error().text();
    EXPECT_EQ(url->scheme(), c.scheme);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->port(), c.port);
    EXPECT_EQ(url->path(), c.path);
    EXPECT_EQ(url->query(), c.query);
    EXPECT_EQ(url->fragment(), c.fragment);
    EXPECT_EQ(url->href(), c.href);
    // The serialisation is stable: parsing it again gives the same URL.
    auto const again = ParsedUrl::parse(url->href());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *url);
}

INSTANTIATE_TEST_SUITE_P(Table, UrlParts, testing::ValuesIn(kPartsCases),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(UrlParts, OpaquePathOnlyWithoutSlashes)
{
    EXPECT_TRUE(ParsedUrl::parse("mailto:someone@example.com")->has_opaque_path());
    EXPECT_FALSE(ParsedUrl::parse("foo:/x")->has_opaque_path());
    EXPECT_FALSE(ParsedUrl::parse("https://a.b/")->has_opaque_path());
}

TEST(UrlParts, UserNameAndPassword)
{
    auto const url = ParsedUrl::parse("ftp://me:secret@a.b:21/");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->username(), "me");
    EXPECT_EQ(url->password(), "secret");
    EXPECT_EQ(url->port(), std::nullopt);
    auto const no_password = ParsedUrl::parse("ftp://me@a.b/");
    EXPECT_EQ(no_password->username(), "me");
    EXPECT_EQ(no_password->password(), "");
}

struct FailureCase {
    std::string_view name;
    std::string_view input;
};

FailureCase const kFailureCases[] = {
    {"empty", ""},
    {"only_spaces", "  \t "},
    {"no_scheme_no_base", "chat.zorvel.app/x"},
    {"special_without_host", "https://"},
    {"space_in_host", "https://a b/"},
    {"unclosed_ipv6", "http://[::1/"},
    {"bad_ipv6", "http://[1:2:3:4:5:6:7:8:9]/"},
    {"port_too_large", "https://a.b:65536/"},
    {"port_not_digits", "https://a.b:8o/"},
    {"ipv4_part_too_large", "http://256.0.0.1/"},
    {"ipv4_number_overflows", "http://99999999999999999999999999/"},
    {"ipv4_hex_overflows", "http://0x1000000000000000000000001/"},
    {"invalid_idn", "https://xn--a.\xC3\x9F/"},
    {"forbidden_code_point_after_decoding", "https://a%2Fb/"},
    {"userinfo_without_host", "https://user@/x"},
};

class UrlFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(UrlFailure, FailsNamingTheInput)
{
    auto const url = ParsedUrl::parse(GetParam().input);
    ASSERT_FALSE(url.has_value()) << url->href();
    EXPECT_NE(url.error().text().find(std::string{GetParam().input}), std::string::npos) << url.error().text();
}

INSTANTIATE_TEST_SUITE_P(Table, UrlFailure, testing::ValuesIn(kFailureCases),
                         [](auto const& info) { return std::string(info.param.name); });

struct RelativeCase {
    std::string_view name;
    std::string_view input;
    std::string_view base;
    std::string_view href;
};

RelativeCase const kRelativeCases[] = {
    {"sibling_with_query", "../c?d", "https://a.b/x/y/z", "https://a.b/x/c?d"},
    {"absolute_path", "/p", "https://a.b:8443/x?q#f", "https://a.b:8443/p"},
    {"scheme_relative", "//c.d/e", "https://a.b/x", "https://c.d/e"},
    {"fragment_only", "#g", "https://a.b/x?q", "https://a.b/x?q#g"},
    {"fragment_of_opaque_base", "#g", "mailto:x", "mailto:x#g"},
    {"other_scheme_ignores_base", "http:x", "https://a.b/y", "http://x/"},
    {"same_special_scheme_is_relative", "https:x", "https://a.b/y/z", "https://a.b/y/x"},
};

class UrlRelative : public testing::TestWithParam<RelativeCase> {};

TEST_P(UrlRelative, ResolvesAgainstBase)
{
    auto const base = ParsedUrl::parse(GetParam().base);
    ASSERT_TRUE(base.has_value());
    auto const url = ParsedUrl::parse(GetParam().input, &*base);
    ASSERT_TRUE(url.has_value()) << url.error().text();
    EXPECT_EQ(url->href(), GetParam().href);
}

INSTANTIATE_TEST_SUITE_P(Table, UrlRelative, testing::ValuesIn(kRelativeCases),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(UrlRelative, OpaqueBaseRefusesPaths)
{
    auto const base = ParsedUrl::parse("mailto:x");
    EXPECT_FALSE(ParsedUrl::parse("y", &*base).has_value());
}

TEST(UrlOrigin, TupleAndOpaqueOrigins)
{
    EXPECT_EQ(ParsedUrl::parse("HTTPS://Chat.Zorvel.App:443/x?y")->origin(), "https://chat.zorvel.app");
    EXPECT_EQ(ParsedUrl::parse("http://a.b:8080/")->origin(), "http://a.b:8080");
    EXPECT_EQ(ParsedUrl::parse("wss://[::1]:1/")->origin(), "wss://[::1]:1");
    EXPECT_EQ(ParsedUrl::parse("mailto:x")->origin(), "null");
    EXPECT_EQ(ParsedUrl::parse("file:///x")->origin(), "null");
    EXPECT_EQ(ParsedUrl::parse("blob:https://a.b/uuid")->origin(), "https://a.b");
    EXPECT_EQ(ParsedUrl::parse("blob:ftp://a.b/uuid")->origin(), "null");
}

TEST(UrlEquality, ComparesSerialisations)
{
    EXPECT_EQ(*ParsedUrl::parse("HTTPS://A.b:443"), *ParsedUrl::parse("https://a.b/"));
    EXPECT_NE(*ParsedUrl::parse("https://a.b/?"), *ParsedUrl::parse("https://a.b/"));
}

struct DomainCase {
    std::string_view name;
    std::string_view domain;
    bool strict;
    std::optional<std::string_view> ascii;  // absent: must fail
};

DomainCase const kDomainCases[] = {
    {"lower_cases_ascii", "Chat.Zorvel.APP", false, "chat.zorvel.app"},
    {"punycode", "Bücher.de", false, "xn--bcher-kva.de"},
    {"punycode_strict", "Bücher.de", true, "xn--bcher-kva.de"},
    {"leading_hyphen_lenient", "-x.com", false, "-x.com"},
    {"leading_hyphen_strict", "-x.com", true, nullopt},
    {"underscore_lenient", "a_b.com", false, "a_b.com"},
    {"underscore_strict", "a_b.com", true, nullopt},
    {"empty", "", false, nullopt},
    {"space", "a b", false, nullopt},
    {"percent", "a%b", false, nullopt},
    {"mapped_to_forbidden",
     "a\xEF\xBC\x8F"
     "b",
     false, nullopt},  // fullwidth solidus maps to "/"
    {"invalid_utf8",
     "a\xFF"
     "b.com",
     false, nullopt},
    {"bidi_rule",
     "\xD9\x8A"
     "a",
     false, nullopt},
};

class DomainToAscii : public testing::TestWithParam<DomainCase> {};

TEST_P(DomainToAscii, Converts)
{
    DomainCase const& c = GetParam();
    auto const result = shell::domain_to_ascii(c.domain, c.strict);
    if (c.ascii) {
        ASSERT_TRUE(result.has_value()) << result.error().text();
        EXPECT_EQ(*result, *c.ascii);
    } else {
        EXPECT_FALSE(result.has_value()) << *result;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DomainToAscii, testing::ValuesIn(kDomainCases),
                         [](auto const& info) { return std::string(info.param.name); });

}  // namespace
