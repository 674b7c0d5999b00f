#include "shell/acl/glob_pattern.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using shell::acl::GlobPattern;

struct MatchCase {
    std::string_view name;
    std::string_view pattern;
    std::string_view text;
    bool matches;
};

constexpr MatchCase kMatchCases[] = {
    {"literal_equal", "main", "main", true},
    {"literal_other_case", "main", "Main", false},
    {"literal_trailing_blank", "main", "main ", false},
    {"literal_prefix_only", "main", "mai", false},
    {"literal_longer_text", "main", "main2", false},
    {"star_suffix", "m*", "main", true},
    {"star_matches_slash", "*", "a/b/c", true},
    {"star_matches_empty", "*", "", true},
    {"star_matches_leading_dot", "*", ".hidden", true},
    {"question_one_char", "ma?n", "main", true},
    {"question_needs_a_char", "ma?n", "man", false},
    {"bracket_member", "[mq]ain", "main", true},
    {"bracket_non_member", "[mq]ain", "rain", false},
    {"negated_bracket", "[!m]ain", "main", false},
    {"negated_bracket_other", "[!m]ain", "rain", true},
    {"bracket_range", "win[0-9]", "win7", true},
    {"character_class", "w[[:digit:]]", "w5", true},
    {"close_bracket_first_is_member", "[]]", "]", true},
    {"escaped_star_is_literal", "\\*", "*", true},
    {"escaped_star_not_wildcard", "\\*", "a", false},
    {"empty_pattern_empty_text", "", "", true},
    {"empty_pattern_other_text", "", "x", false},
};

class GlobMatches : public testing::TestWithParam<MatchCase> {};

TEST_P(GlobMatches, WholeTextCaseSensitive)
{
    auto const& c = GetParam();
    auto const glob = GlobPattern::compile(c.pattern);
    ASSERT_TRUE(glob) << glob.error().text();
    EXPECT_EQ(glob->matches(c.text), c.matches);
    EXPECT_EQ(glob->text(), c.pattern);
}

INSTANTIATE_TEST_SUITE_P(Table, GlobMatches, testing::ValuesIn(kMatchCases),
                         [](auto const& info) { return std::string(info.param.name); });

struct InvalidCase {
    std::string_view name;
    std::string_view pattern;
    std::string_view error_part;
};

constexpr InvalidCase kInvalidCases[] = {
    {"unterminated_bracket", "[abc", "unterminated bracket"},
    {"bracket_at_end", "ab[", "unterminated bracket"},
    {"only_close_bracket_member", "[]", "unterminated bracket"},
    {"negated_only_close_bracket_member", "[!]", "unterminated bracket"},
    {"escape_at_end_of_class", "[a\\", "unterminated bracket"},
    {"trailing_backslash", "main\\", "trailing backslash"},
    {"unknown_class", "[[:bogus:]]", "unknown character class"},
    {"unterminated_class_item", "[[:alpha:]", "unterminated bracket"},
    {"equivalence_class", "[[=a=]]", "not supported"},
};

class GlobRefuses : public testing::TestWithParam<InvalidCase> {};

TEST_P(GlobRefuses, WithAClearError)
{
    auto const& c = GetParam();
    auto const glob = GlobPattern::compile(c.pattern);
    ASSERT_FALSE(glob);
    EXPECT_NE(glob.error().text().find(c.error_part), std::string::npos) << glob.error().text();
    EXPECT_NE(glob.error().text().find(c.pattern), std::string::npos) << glob.error().text();
}

INSTANTIATE_TEST_SUITE_P(Table, GlobRefuses, testing::ValuesIn(kInvalidCases),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(GlobPattern, RefusesANulByteInThePattern)
{
    EXPECT_FALSE(GlobPattern::compile(std::string_view{"ma\0in", 5}));
}

TEST(GlobPattern, ATextWithANulByteDoesNotMatch)
{
    // Cut at the NUL, the text would read "main" and match.
    auto const glob = GlobPattern::compile("main");
    ASSERT_TRUE(glob);
    EXPECT_FALSE(glob->matches(std::string_view{"main\0x", 6}));
}

}  // namespace
