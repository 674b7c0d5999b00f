// Reading and validating the "zorvel-navigation" plugin section, fault texts included.
#include "lib/navigation_guard.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/build_constants.hpp"

namespace {

using namespace std::literals;
using navigation::HostPattern;
using navigation::NavigationGuard;

constexpr std::string_view kPrefix = "plugins.zorvel-navigation: ";
constexpr std::string_view kNotAString = "guardedDomain must be a string";
constexpr std::string_view kNotHostStrings = "allow must be an array of host strings";
constexpr std::string_view kEmptyAllow = "allow must list at least the app's own origin host";

template <typename Case>
std::string case_name(testing::TestParamInfo<Case> const& info)
{
    return std::string{info.param.name};
}

shell::PluginSettings settings_with_section(shell::JsonValue section)
{
    shell::PluginSettings settings;
    settings.emplace("updater", shell::JsonValue::parse(R"({"active": true})"));
    settings.emplace("zorvel-navigation", std::move(section));
    return settings;
}

// "allow entry <entry> is not ... inside <domain>", both already rendered.
std::string entry_fault(std::string_view entry, std::string_view domain)
{
    return fmt::format("allow entry {} is not a host or *.subdomain pattern inside {}", entry, domain);
}

std::string plain_domain_fault(std::string_view got)
{
    return fmt::format("guardedDomain must be a plain domain like \"{}\", got {}", build_constants::service_domain,
                       got);
}

// --- sections without a guard ---

TEST(NavigationGuardSection, AbsentKeyGivesNoGuard)
{
    shell::PluginSettings settings;
    settings.emplace("updater", shell::JsonValue::parse(R"({"active": true})"));
    auto const result = navigation_guard(settings);
    ASSERT_TRUE(result.has_value()) << result.error().text();
    EXPECT_FALSE(result->has_value());
}

TEST(NavigationGuardSection, EmptySettingsGiveNoGuard)
{
    auto const result = navigation_guard(shell::PluginSettings{});
    ASSERT_TRUE(result.has_value()) << result.error().text();
    EXPECT_FALSE(result->has_value());
}

TEST(NavigationGuardSection, KeyMatchesExactly)
{
    // A near-miss key is some other plugin's section: it neither builds a guard nor fails.
    for (std::string_view key :
         {"Zorvel-Navigation"sv, "zorvel-navigation "sv, "zorvel_navigation"sv, "navigation"sv}) {
        shell::PluginSettings settings;
        settings.emplace(std::string{key}, shell::JsonValue{});
        auto const result = navigation_guard(settings);
        ASSERT_TRUE(result.has_value()) << key << ": " << result.error().text();
        EXPECT_FALSE(result->has_value()) << key;
    }
}

// --- faults ---

struct FaultCase {
    std::string_view name;
    std::string_view section;  // JSON text of the section's value
    std::string fault;         // text after the "plugins.zorvel-navigation: " prefix
};

std::vector<FaultCase> fault_cases()
{
    std::string const d = "\"example.com\"";
    return {
        // The section itself and guardedDomain.
        {"section_null", "null", std::string{kNotAString}},
        {"section_string", R"("example.com")", std::string{kNotAString}},
        {"section_number", "42", std::string{kNotAString}},
        {"section_boolean", "true", std::string{kNotAString}},
        {"section_array", R"(["example.com"])", std::string{kNotAString}},
        {"section_empty_object", "{}", std::string{kNotAString}},
        {"domain_missing", R"({"allow": ["example.com"]})", std::string{kNotAString}},
        {"domain_null", R"({"guardedDomain": null, "allow": ["example.com"]})", std::string{kNotAString}},
        {"domain_number", R"({"guardedDomain": 5, "allow": ["example.com"]})", std::string{kNotAString}},
        {"domain_array", R"({"guardedDomain": ["example.com"], "allow": ["example.com"]})", std::string{kNotAString}},
        {"domain_field_name_case", R"({"GuardedDomain": "example.com", "allow": ["example.com"]})",
         std::string{kNotAString}},
        {"domain_checked_before_allow", R"({"guardedDomain": 5, "allow": 5})", std::string{kNotAString}},
        // allow's type and its elements' types.
        {"allow_missing", R"({"guardedDomain": "example.com"})", std::string{kNotHostStrings}},
        {"allow_null", R"({"guardedDomain": "example.com", "allow": null})", std::string{kNotHostStrings}},
        {"allow_string", R"({"guardedDomain": "example.com", "allow": "example.com"})", std::string{kNotHostStrings}},
        {"allow_object", R"({"guardedDomain": "example.com", "allow": {"a": "example.com"}})",
         std::string{kNotHostStrings}},
        {"allow_type_before_domain_value", R"({"guardedDomain": "localhost", "allow": "x"})",
         std::string{kNotHostStrings}},
        {"element_number", R"({"guardedDomain": "example.com", "allow": [1]})", std::string{kNotHostStrings}},
        {"element_null", R"({"guardedDomain": "example.com", "allow": [null]})", std::string{kNotHostStrings}},
        {"element_array", R"({"guardedDomain": "example.com", "allow": [["example.com"]]})",
         std::string{kNotHostStrings}},
        {"element_after_good_one", R"({"guardedDomain": "example.com", "allow": ["example.com", 1]})",
         std::string{kNotHostStrings}},
        {"element_types_before_entries", R"({"guardedDomain": "example.com", "allow": ["evil.org", 1]})",
         std::string{kNotHostStrings}},
        {"element_types_before_domain", R"({"guardedDomain": "localhost", "allow": [1]})",
         std::string{kNotHostStrings}},
        // The guarded domain's value; the fault shows it normalised.
        {"domain_one_label", R"({"guardedDomain": "localhost", "allow": ["localhost"]})",
         plain_domain_fault(R"("localhost")")},
        {"domain_one_label_capitals_dot", R"({"guardedDomain": "LocalHost.", "allow": ["localhost"]})",
         plain_domain_fault(R"("localhost")")},
        {"domain_empty", R"({"guardedDomain": "", "allow": ["example.com"]})", plain_domain_fault(R"("")")},
        {"domain_single_dot", R"({"guardedDomain": ".", "allow": ["example.com"]})", plain_domain_fault(R"("")")},
        {"domain_two_dots", R"({"guardedDomain": "..", "allow": ["example.com"]})", plain_domain_fault(R"(".")")},
        {"domain_leading_dot", R"({"guardedDomain": ".Example.com", "allow": ["example.com"]})",
         plain_domain_fault(R"(".example.com")")},
        {"domain_wildcard", R"({"guardedDomain": "*.example.com", "allow": ["example.com"]})",
         plain_domain_fault(R"("*.example.com")")},
        {"domain_star", R"({"guardedDomain": "*", "allow": ["example.com"]})", plain_domain_fault(R"("*")")},
        {"domain_not_trimmed", R"({"guardedDomain": " example.com", "allow": ["example.com"]})",
         entry_fault(R"("example.com")", R"(" example.com")")},
        {"domain_quoted_value_escaped", R"({"guardedDomain": "LOCAL\"HOST\t", "allow": ["x"]})",
         plain_domain_fault(R"("local\"host\t")")},
        {"bad_domain_before_empty_allow", R"({"guardedDomain": "localhost", "allow": []})",
         plain_domain_fault(R"("localhost")")},
        // An empty list.
        {"allow_empty", R"({"guardedDomain": "Example.COM.", "allow": []})", std::string{kEmptyAllow}},
        // Entries, shown as configured with the normalised domain.
        {"entry_wildcard_prefix_alone", R"({"guardedDomain": "example.com", "allow": ["*."]})",
         entry_fault(R"("*.")", d)},
        {"entry_star", R"({"guardedDomain": "example.com", "allow": ["*"]})", entry_fault(R"("*")", d)},
        {"entry_second_wildcard", R"({"guardedDomain": "example.com", "allow": ["*.*.example.com"]})",
         entry_fault(R"("*.*.example.com")", d)},
        {"entry_star_inside_label", R"({"guardedDomain": "example.com", "allow": ["a*.example.com"]})",
         entry_fault(R"("a*.example.com")", d)},
        {"entry_double_star_prefix", R"({"guardedDomain": "example.com", "allow": ["**.example.com"]})",
         entry_fault(R"("**.example.com")", d)},
        {"entry_empty", R"({"guardedDomain": "example.com", "allow": [""]})", entry_fault(R"("")", d)},
        {"entry_single_dot", R"({"guardedDomain": "example.com", "allow": ["."]})", entry_fault(R"(".")", d)},
        {"entry_leading_dot", R"({"guardedDomain": "example.com", "allow": [".example.com"]})",
         entry_fault(R"(".example.com")", d)},
        {"entry_wildcard_of_leading_dot", R"({"guardedDomain": "example.com", "allow": ["*..example.com"]})",
         entry_fault(R"("*..example.com")", d)},
        {"entry_outside_shown_as_configured", R"({"guardedDomain": "EXAMPLE.com.", "allow": ["Evil.ORG."]})",
         entry_fault(R"("Evil.ORG.")", d)},
        {"entry_last_label_only", R"({"guardedDomain": "example.com", "allow": ["com"]})", entry_fault(R"("com")", d)},
        {"entry_wildcard_of_last_label", R"({"guardedDomain": "example.com", "allow": ["*.com"]})",
         entry_fault(R"("*.com")", d)},
        {"entry_ends_with_domain_without_dot", R"({"guardedDomain": "example.com", "allow": ["badexample.com"]})",
         entry_fault(R"("badexample.com")", d)},
        {"entry_surrounding_blanks", R"({"guardedDomain": "example.com", "allow": [" chat.example.com "]})",
         entry_fault(R"(" chat.example.com ")", d)},
        {"entry_blank_then_domain", R"({"guardedDomain": "example.com", "allow": [" example.com"]})",
         entry_fault(R"(" example.com")", d)},
        {"entry_trailing_blank", R"({"guardedDomain": "example.com", "allow": ["chat.example.com "]})",
         entry_fault(R"("chat.example.com ")", d)},
        {"entry_two_trailing_dots", R"({"guardedDomain": "example.com", "allow": ["example.com.."]})",
         entry_fault(R"("example.com..")", d)},
        {"first_refused_entry_reported",
         R"({"guardedDomain": "example.com", "allow": ["chat.example.com", "evil.org", "*"]})",
         entry_fault(R"("evil.org")", d)},
        {"domain_with_trailing_dot_holds_no_plain_host",
         R"({"guardedDomain": "example.com..", "allow": ["example.com"]})",
         entry_fault(R"("example.com")", R"("example.com.")")},
    };
}

class NavigationGuardFault : public testing::TestWithParam<FaultCase> {};

TEST_P(NavigationGuardFault, FailsWithText)
{
    auto const result = navigation_guard(settings_with_section(shell::JsonValue::parse(GetParam().section)));
    ASSERT_FALSE(result.has_value()) << "built a guard for " << GetParam().section;
    EXPECT_EQ(result.error().text(), std::string{kPrefix} + GetParam().fault);
}

INSTANTIATE_TEST_SUITE_P(Table, NavigationGuardFault, testing::ValuesIn(fault_cases()), case_name<FaultCase>);

// --- built guards ---

struct BuildCase {
    std::string_view name;
    std::string_view section;
    NavigationGuard expected;
};

std::vector<BuildCase> build_cases()
{
    return {
        {"exact_domain",
         R"({"guardedDomain": "example.com", "allow": ["example.com"]})",
         {"example.com", {HostPattern::exact("example.com")}}},
        {"domain_capitals_and_trailing_dot",
         R"({"guardedDomain": "EXAMPLE.Com.", "allow": ["example.com"]})",
         {"example.com", {HostPattern::exact("example.com")}}},
        {"domain_two_trailing_dots_keeps_one",
         R"({"guardedDomain": "Example.com..", "allow": ["example.com.."]})",
         {"example.com.", {HostPattern::exact("example.com.")}}},
        {"wildcard_of_domain",
         R"({"guardedDomain": "example.com", "allow": ["*.example.com"]})",
         {"example.com", {HostPattern::wildcard("example.com")}}},
        {"wildcard_normalised",
         R"({"guardedDomain": "example.com", "allow": ["*.B.Example.COM."]})",
         {"example.com", {HostPattern::wildcard("b.example.com")}}},
        {"wildcard_with_empty_label",
         R"({"guardedDomain": "example.com", "allow": ["*.a..example.com"]})",
         {"example.com", {HostPattern::wildcard("a..example.com")}}},
        {"order_kept_and_normalised",
         R"({"guardedDomain": "example.com", "allow": ["Chat.Example.com.", "*.b.example.com", "example.com", "chat.example.com"]})",
         {"example.com",
          {HostPattern::exact("chat.example.com"), HostPattern::wildcard("b.example.com"),
           HostPattern::exact("example.com"), HostPattern::exact("chat.example.com")}}},
        // Not trimmed: with the blank in its first label it is still a strict subdomain, and it matches
        // no real host.
        {"entry_leading_blank_kept",
         R"({"guardedDomain": "example.com", "allow": [" chat.example.com"]})",
         {"example.com", {HostPattern::exact(" chat.example.com")}}},
        {"other_fields_ignored",
         R"({"guardedDomain": "example.com", "allow": ["a.b.example.com"], "mode": "strict", "deny": [1]})",
         {"example.com", {HostPattern::exact("a.b.example.com")}}},
        {"non_ascii_not_folded",
         R"({"guardedDomain": "\u00c9XAMPLE.com", "allow": ["Chat.\u00c9xample.com"]})",
         {"\u00c9xample.com", {HostPattern::exact("chat.\u00c9xample.com")}}},
    };
}

class NavigationGuardBuild : public testing::TestWithParam<BuildCase> {};

TEST_P(NavigationGuardBuild, BuildsGuard)
{
    auto const result = navigation_guard(settings_with_section(shell::JsonValue::parse(GetParam().section)));
    ASSERT_TRUE(result.has_value()) << result.error().text();
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(**result, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, NavigationGuardBuild, testing::ValuesIn(build_cases()), case_name<BuildCase>);

TEST(NavigationGuardBuilt, DecidesNavigations)
{
    auto const result = navigation_guard(settings_with_section(shell::JsonValue::parse(
        R"({"guardedDomain": "Example.com.", "allow": ["chat.example.com", "*.files.example.com"]})")));
    ASSERT_TRUE(result.has_value()) << result.error().text();
    ASSERT_TRUE(result->has_value());
    NavigationGuard const& guard = **result;
    EXPECT_TRUE(guard.allows("HTTPS", "Chat.Example.com."));
    EXPECT_TRUE(guard.allows("https", "eu.files.example.com"));
    EXPECT_FALSE(guard.allows("https", "files.example.com"));
    EXPECT_FALSE(guard.allows("http", "example.com"));
    EXPECT_TRUE(guard.allows("https", "other.org"));
    EXPECT_TRUE(guard.allows("mailto", std::nullopt));
}

// --- quoted values ---

struct QuoteCase {
    std::string_view name;
    std::string_view entry;     // the allow element, as raw bytes
    std::string_view rendered;  // how the fault shows it, quotes included
};

constexpr QuoteCase kQuoteCases[] = {
    {"plain", "evil.org", R"("evil.org")"},
    {"blank_unchanged", "a b", R"("a b")"},
    {"backslash", R"(a\b)", R"("a\\b")"},
    {"double_quote", R"(a"b)", R"("a\"b")"},
    {"single_quote_unescaped", "it's", R"("it's")"},
    {"tab", "a\tb", R"("a\tb")"},
    {"carriage_return", "a\rb", R"("a\rb")"},
    {"line_feed", "a\nb", R"("a\nb")"},
    {"nul", "a\0b"sv, R"("a\0b")"},
    {"control_u1",
     "a\x01"
     "b",
     R"("a\u{1}b")"},
    {"control_u1f", "\x1f", R"("\u{1f}")"},
    {"delete", "\x7f", R"("\u{7f}")"},
    {"next_line_c1", "\u0085", R"("\u{85}")"},
    {"no_break_space", "a\u00a0b", R"("a\u{a0}b")"},
    {"ogham_space", "\u1680", R"("\u{1680}")"},
    {"ideographic_space", "\u3000", R"("\u{3000}")"},
    {"line_separator", "\u2028", R"("\u{2028}")"},
    {"combining_acute", "e\u0301", R"("e\u{301}")"},
    {"combining_acute_first", "\u0301e", R"("\u{301}e")"},
    {"enclosing_mark", "\u20dd", R"("\u{20dd}")"},
    {"unassigned", "\u0378", R"("\u{378}")"},
    {"unassigned_top", "\U0010FFFF", R"("\u{10ffff}")"},
    {"private_use", "\ue000", R"("\u{e000}")"},
    {"zero_width_space", "\u200b", R"("\u{200b}")"},
    {"byte_order_mark", "\ufeff", R"("\u{feff}")"},
    {"e_acute_unchanged", "caf\u00e9.org", "\"caf\u00e9.org\""},
    {"cjk_unchanged", "\u65e5\u672c.jp", "\"\u65e5\u672c.jp\""},
    {"emoji_unchanged", "\U0001F600", "\"\U0001F600\""},
    {"capitals_kept", "EVIL.org.", R"("EVIL.org.")"},
    // Bytes that are not UTF-8 each show as the replacement character's escape.
    {"invalid_byte",
     "a\xff"
     "b",
     R"("a\u{fffd}b")"},
    {"lone_continuation", "\x80", R"("\u{fffd}")"},
    {"truncated_sequence", "a\xc3", R"("a\u{fffd}")"},
    {"truncated_before_ascii", "\xe6\x97z", R"("\u{fffd}\u{fffd}z")"},
    {"overlong_slash", "\xc0\xaf", R"("\u{fffd}\u{fffd}")"},
    {"encoded_surrogate", "\xed\xa0\x80", R"("\u{fffd}\u{fffd}\u{fffd}")"},
    {"beyond_unicode", "\xf4\x90\x80\x80", R"("\u{fffd}\u{fffd}\u{fffd}\u{fffd}")"},
};

class QuotedValue : public testing::TestWithParam<QuoteCase> {};

TEST_P(QuotedValue, RendersEntry)
{
    shell::JsonValue section = shell::JsonValue::object();
    section["guardedDomain"] = "example.com";
    section["allow"] = shell::JsonValue::array({std::string{GetParam().entry}});
    auto const result = navigation_guard(settings_with_section(std::move(section)));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(), std::string{kPrefix} + entry_fault(GetParam().rendered, R"("example.com")"));
}

INSTANTIATE_TEST_SUITE_P(Table, QuotedValue, testing::ValuesIn(kQuoteCases), case_name<QuoteCase>);

TEST(QuotedValueDomain, RendersNormalisedDomain)
{
    shell::JsonValue section = shell::JsonValue::object();
    section["guardedDomain"] = "A\0\u0301\xff."s;
    section["allow"] = shell::JsonValue::array({"x"});
    auto const result = navigation_guard(settings_with_section(std::move(section)));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(), std::string{kPrefix} + plain_domain_fault(R"("a\0\u{301}\u{fffd}")"));
}

}  // namespace
