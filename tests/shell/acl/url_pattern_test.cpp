#include "shell/acl/url_pattern.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "shell/base/json.hpp"

namespace {

using shell::acl::UrlPattern;
using Defaults = UrlPattern::Defaults;

struct MatchCase {
    std::string_view name;
    std::string_view pattern;
    Defaults defaults;
    std::string_view url;
    bool matches;
};

constexpr MatchCase kMatchCases[] = {
    // The remote-grant form of an origin: that scheme, host and default port, anything else.
    {"origin_root", "https://chat.example.com", Defaults::AnyPathSearchHash, "https://chat.example.com/", true},
    {"origin_path_query_fragment", "https://chat.example.com", Defaults::AnyPathSearchHash,
     "https://chat.example.com/a/b?q=1&r=2#frag", true},
    {"origin_explicit_default_port", "https://chat.example.com", Defaults::AnyPathSearchHash,
     "https://chat.example.com:443/x", true},
    {"origin_upper_case_host", "https://chat.example.com", Defaults::AnyPathSearchHash, "https://CHAT.Example.COM/x",
     true},
    {"origin_user_info_matches_anything", "https://chat.example.com", Defaults::AnyPathSearchHash,
     "https://user:pw@chat.example.com/", true},
    {"origin_other_scheme", "https://chat.example.com", Defaults::AnyPathSearchHash, "http://chat.example.com/", false},
    {"origin_other_port", "https://chat.example.com", Defaults::AnyPathSearchHash, "https://chat.example.com:8443/",
     false},
    {"origin_other_host", "https://chat.example.com", Defaults::AnyPathSearchHash, "https://example.com/", false},
    {"origin_host_as_prefix", "https://chat.example.com", Defaults::AnyPathSearchHash,
     "https://chat.example.com.evil.test/", false},
    {"origin_host_in_path", "https://chat.example.com", Defaults::AnyPathSearchHash,
     "https://evil.test/chat.example.com", false},
    {"origin_websocket_scheme", "https://chat.example.com", Defaults::AnyPathSearchHash, "wss://chat.example.com/",
     false},
    {"origin_unparsable_url", "https://chat.example.com", Defaults::AnyPathSearchHash, "https://exa mple.com/", false},
    // A "/" path or empty search and hash mean "any" in the remote-grant form only.
    {"slash_path_standard_is_root_only", "https://example.com/", Defaults::Standard, "https://example.com/a", false},
    {"slash_path_remote_form_any_path", "https://example.com/", Defaults::AnyPathSearchHash, "https://example.com/a",
     true},
    {"slash_path_standard_any_search", "https://example.com/", Defaults::Standard, "https://example.com/?x", true},
    {"empty_search_standard", "https://example.com/?", Defaults::Standard, "https://example.com/?x", false},
    {"empty_search_remote_form", "https://example.com/?", Defaults::AnyPathSearchHash, "https://example.com/?x", true},
    {"hash_implies_empty_search", "https://example.com/#f", Defaults::Standard, "https://example.com/?q#f", false},
    {"literal_path_kept_in_remote_form", "https://example.com/app", Defaults::AnyPathSearchHash,
     "https://example.com/other", false},
    {"literal_path_exact", "https://example.com/app", Defaults::AnyPathSearchHash, "https://example.com/app?x#y", true},
    // Wildcards.
    {"path_wildcard", "https://example.com/docs/*", Defaults::Standard, "https://example.com/docs/a/b", true},
    {"path_wildcard_needs_prefix", "https://example.com/docs/*", Defaults::Standard, "https://example.com/doc", false},
    {"host_wildcard_subdomain", "https://*.example.com", Defaults::Standard, "https://a.b.example.com/", true},
    {"host_wildcard_not_apex", "https://*.example.com", Defaults::Standard, "https://example.com/", false},
    {"host_wildcard_not_suffix_lookalike", "https://*.example.com", Defaults::Standard, "https://evilexample.com/",
     false},
    {"any_scheme", "*://example.com", Defaults::Standard, "ftp://example.com/", true},
    {"any_port", "https://example.com:*", Defaults::Standard, "https://example.com:8443/", true},
    // Ports and hosts are compared in their parsed form.
    {"default_port_written", "https://example.com:443", Defaults::Standard, "https://example.com/", true},
    {"leading_zero_port", "http://example.com:08080", Defaults::Standard, "http://example.com:8080/", true},
    {"non_default_port", "http://example.com:8080", Defaults::Standard, "http://example.com/", false},
    {"upper_case_scheme_and_host", "HTTPS://EXAMPLE.com", Defaults::Standard, "https://example.com/", true},
    {"ipv6_host", "http://[\\:\\:1]:8080/", Defaults::Standard, "http://[::1]:8080/", true},
    {"ipv4_host_normalised", "http://0x7f.1/", Defaults::Standard, "http://127.0.0.1/", true},
    {"special_scheme_without_slashes", "https\\:example.com", Defaults::Standard, "https://example.com/x", true},
    {"escaped_question_mark_starts_search", "https://example.com/*\\?a=1", Defaults::Standard,
     "https://example.com/x?a=1", true},
    {"non_special_scheme_host", "foo://bar", Defaults::Standard, "foo://bar/x", true},
    {"non_ascii_host",
     "https://b\xC3\xBC"
     "cher.example/*",
     Defaults::Standard, "https://xn--bcher-kva.example/x", true},
};

class UrlPatternMatches : public testing::TestWithParam<MatchCase> {};

TEST_P(UrlPatternMatches, AsExpected)
{
    auto const& c = GetParam();
    auto const pattern = UrlPattern::compile(c.pattern, c.defaults);
    ASSERT_TRUE(pattern) << pattern.error().text();
    EXPECT_EQ(pattern->matches(c.url), c.matches);
    EXPECT_EQ(pattern->text(), c.pattern);
}

INSTANTIATE_TEST_SUITE_P(Table, UrlPatternMatches, testing::ValuesIn(kMatchCases),
                         [](auto const& info) { return std::string(info.param.name); });

struct RefusedCase {
    std::string_view name;
    std::string_view pattern;
    std::string_view error_part;
};

constexpr RefusedCase kRefusedCases[] = {
    {"named_group", "https://example.com/:id", "named groups"},
    {"scheme_colon_before_letter_is_a_named_group", "https:example.com", "named groups"},
    {"regexp_group", "https://example.com/(\\d+)", "groups"},
    {"braces", "https://{www.}?example.com", "groups"},
    {"optional_wildcard", "https://example.com/*?foo", "modifier"},
    {"double_wildcard", "https://example.com/**", "modifier"},
    {"plus_modifier", "https://example.com/a+", "modifier"},
    {"user_name", "https://user@example.com", "user names"},
    {"relative_path", "/foo", "no scheme"},
    {"no_scheme", "example.com/foo", "no scheme"},
    {"opaque_path", "mailto\\:someone@example.com", "opaque"},
    {"empty_scheme", "://example.com", "scheme is empty"},
    {"bad_scheme_character", "ht_tp://example.com", "scheme"},
    {"space_in_host", "https://exa mple.com", "not a valid host"},
    {"port_too_large", "https://example.com:65536", "port"},
    {"port_not_numeric", "https://example.com:8a", "port"},
    {"port_partly_wildcard", "https://example.com:80*", "port"},
    {"unescaped_colon_in_host", "https://[::1]/", "unescaped"},
    {"upper_case_beside_wildcard", "https://*.Example.com", "beside a wildcard"},
    {"dot_segment", "https://example.com/a/../b", "segment"},
    {"space_in_path", "https://example.com/a b", "percent-encoded"},
    {"trailing_backslash", "https://example.com/\\", "escapes nothing"},
    // A byte that is not part of well-formed UTF-8 is a character of its own: it never takes the
    // delimiter, wildcard or group after it with it.
    {"stray_byte_before_wildcard", "https://\xC3*.example.com", "host part \"\xC3\" beside a wildcard"},
    {"stray_byte_before_port", "https://\xC3:8080", "the host \"\xC3\" is not a valid host"},
    {"truncated_sequence_before_group", "https://example.com/\xE2\x82(x)", "groups (\"(\")"},
};

class UrlPatternRefuses : public testing::TestWithParam<RefusedCase> {};

TEST_P(UrlPatternRefuses, WithAClearError)
{
    auto const& c = GetParam();
    for (auto defaults : {Defaults::Standard, Defaults::AnyPathSearchHash}) {
        auto const pattern = UrlPattern::compile(c.pattern, defaults);
        ASSERT_FALSE(pattern) << c.pattern;
        EXPECT_NE(pattern.error().text().find(c.error_part), std::string::npos) << pattern.error().text();
        EXPECT_TRUE(pattern.error().text().starts_with("invalid URL pattern \"")) << pattern.error().text();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, UrlPatternRefuses, testing::ValuesIn(kRefusedCases),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(UrlPattern, MatchesAParsedUrl)
{
    auto const pattern = UrlPattern::compile("https://chat.example.com", Defaults::AnyPathSearchHash);
    ASSERT_TRUE(pattern);
    auto const url = shell::ParsedUrl::parse("https://chat.example.com/c/1?x#y");
    ASSERT_TRUE(url);
    EXPECT_TRUE(pattern->matches(*url));
}

// The web-platform-tests cases for constructor strings: every case the standard rejects must not
// compile; every case that compiles must give the standard's match result.
class WptUrlPatternData : public testing::Test {
protected:
    static shell::JsonValue load()
    {
        std::ifstream in{ZORVEL_TEST_DATA_DIR "/wpt/urlpatterntestdata.json"};
        std::string const text{std::istreambuf_iterator<char>{in}, {}};
        return shell::JsonValue::parse(replace_lone_surrogates(text));
    }

    // The data holds lone UTF-16 surrogate escapes, which a JSON parser for UTF-8 refuses. The
    // standard's input is a USV string, in which each of them stands as U+FFFD.
    static std::string replace_lone_surrogates(std::string_view text)
    {
        auto escape_at = [&](std::size_t i) -> std::optional<unsigned> {
            if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u')
                return std::nullopt;
            return static_cast<unsigned>(std::stoul(std::string{text.substr(i + 2, 4)}, nullptr, 16));
        };
        auto is_high = [](unsigned u) { return u >= 0xD800 && u <= 0xDBFF; };
        auto is_low = [](unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; };
        std::string out;
        std::size_t i = 0;
        while (i < text.size()) {
            if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] != 'u') {
                out += text.substr(i, 2);
                i += 2;
                continue;
            }
            auto const unit = escape_at(i);
            if (unit && is_high(*unit)) {
                auto const next = escape_at(i + 6);
                if (next && is_low(*next)) {
                    out += text.substr(i, 12);
                    i += 12;
                } else {
                    out += "\\uFFFD";
                    i += 6;
                }
                continue;
            }
            if (unit && is_low(*unit)) {
                out += "\\uFFFD";
                i += 6;
                continue;
            }
            out += text[i++];
        }
        return out;
    }
};

TEST_F(WptUrlPatternData, CompiledCasesMatchAndRejectedCasesDoNotCompile)
{
    auto const cases = load();
    ASSERT_TRUE(cases.is_array());
    for (auto const& c : cases) {
        if (!c.is_object())
            continue;
        auto const& args = c["pattern"];
        // Only a lone constructor string: no base URL, no options.
        if (!args.is_array() || args.size() != 1 || !args[0].is_string())
            continue;
        auto const text = args[0].get<std::string>();
        auto const pattern = UrlPattern::compile(text);
        if (c.contains("expected_obj") && c["expected_obj"] == "error") {
            EXPECT_FALSE(pattern) << "the standard rejects " << text;
            continue;
        }
        if (!pattern || !c.contains("inputs"))
            continue;
        auto const& inputs = c["inputs"];
        if (inputs.size() != 1 || !inputs[0].is_string())
            continue;
        auto const input = inputs[0].get<std::string>();
        bool const expected = c.contains("expected_match") && !c["expected_match"].is_null();
        EXPECT_EQ(pattern->matches(input), expected) << "pattern " << text << " input " << input;
    }
}

TEST_F(WptUrlPatternData, SupportedFormCasesCompile)
{
    // A sample of the data's constructor strings inside the supported form, so the table above
    // cannot pass by refusing everything.
    for (std::string_view text :
         {"https://www.example.com/*", "https://example.com?foo", "https://example.com#foo",
          "https://example.com:8080?foo", "https://example.com/*\\?foo", "https://example.com/", "http://[\\:\\:1]/",
          "http://[\\:\\:1]:8080/", "file:///foo/bar", "foo://bar", "http://\xF0\x9F\x9A\xB2.com/"}) {
        auto const pattern = UrlPattern::compile(text);
        EXPECT_TRUE(pattern) << text << ": " << (pattern ? "" : pattern.error().text());
    }
}

}  // namespace
