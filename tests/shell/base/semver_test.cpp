#include "shell/base/semver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using shell::SemVer;

struct ParseCase {
    std::string_view name;
    std::string_view text;
    bool valid;
};

constexpr ParseCase kParseCases[] = {
    {"plain", "1.3.2", true},
    {"zeros", "0.0.0", true},
    {"prerelease", "1.0.0-alpha.1", true},
    {"prerelease_with_hyphens", "1.0.0-x-y-z.--", true},
    {"build", "1.0.0+20130313144700", true},
    {"prerelease_and_build", "1.0.0-beta+exp.sha.5114f85", true},
    {"build_with_leading_zero", "1.0.0+001", true},
    {"prerelease_alnum_leading_zero", "1.0.0-0a", true},
    {"max_u64", "18446744073709551615.0.0", true},
    {"empty", "", false},
    {"leading_v", "v1.0.0", false},
    {"two_parts", "1.0", false},
    {"four_parts", "1.0.0.0", false},
    {"leading_zero_major", "01.0.0", false},
    {"leading_zero_minor", "1.02.0", false},
    {"leading_zero_patch", "1.0.00", false},
    {"leading_zero_prerelease_number", "1.0.0-01", false},
    {"empty_prerelease", "1.0.0-", false},
    {"empty_prerelease_identifier", "1.0.0-alpha..1", false},
    {"empty_build", "1.0.0+", false},
    {"empty_build_identifier", "1.0.0+a..b", false},
    {"invalid_character", "1.0.0-alpha_1", false},
    {"space", " 1.0.0", false},
    {"too_large", "18446744073709551616.0.0", false},
    {"negative", "-1.0.0", false},
    {"empty_number", "1..0", false},
    {"plus_in_build", "1.0.0+a+b", false},
};

class SemVerParse : public testing::TestWithParam<ParseCase> {};

TEST_P(SemVerParse, AcceptsOnlyStrictVersions)
{
    auto const& c = GetParam();
    auto parsed = SemVer::parse(c.text);
    ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
    if (parsed) {
        EXPECT_EQ(parsed->to_string(), c.text);
    } else {
        EXPECT_FALSE(parsed.error().text().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SemVerParse, testing::ValuesIn(kParseCases),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(SemVerParse, SplitsParts)
{
    auto v = SemVer::parse("10.20.30-rc.1+build.7");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 10u);
    EXPECT_EQ(v->minor, 20u);
    EXPECT_EQ(v->patch, 30u);
    EXPECT_EQ(v->pre, "rc.1");
    EXPECT_EQ(v->build, "build.7");
}

SemVer v(std::string_view text)
{
    auto parsed = SemVer::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(SemVer{});
}

TEST(SemVerOrder, PrecedenceExamplesOfTheStandard)
{
    // Each is lower than the next.
    std::vector<std::string_view> const chain = {
        "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
        "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
        "1.0.0-rc.1",  "1.0.0",         "2.0.0",
        "2.1.0",       "2.1.1",
    };
    for (std::size_t i = 0; i < chain.size(); ++i)
        for (std::size_t j = 0; j < chain.size(); ++j) {
            auto const expected = i <=> j;
            EXPECT_EQ(v(chain[i]) <=> v(chain[j]), expected) << chain[i] << " vs " << chain[j];
        }
}

struct OrderCase {
    std::string_view name;
    std::string_view lower;
    std::string_view higher;
};

constexpr OrderCase kOrderCases[] = {
    {"numbers_not_text", "1.9.0", "1.10.0"},
    {"major_beats_minor", "1.99.99", "2.0.0"},
    {"numeric_prerelease_as_number", "1.0.0-2", "1.0.0-10"},
    {"numeric_below_alphanumeric", "1.0.0-999", "1.0.0-a"},
    {"ascii_order", "1.0.0-Z", "1.0.0-a"},
    {"build_breaks_ties", "1.0.0", "1.0.0+1"},
    {"build_compared", "1.0.0+1", "1.0.0+2"},
    {"prerelease_before_build", "1.0.0-rc.1+zzz", "1.0.0+aaa"},
    {"large_numbers", "18446744073709551614.0.0", "18446744073709551615.0.0"},
};

class SemVerOrderTable : public testing::TestWithParam<OrderCase> {};

TEST_P(SemVerOrderTable, Orders)
{
    auto const& c = GetParam();
    EXPECT_LT(v(c.lower), v(c.higher));
    EXPECT_GT(v(c.higher), v(c.lower));
    EXPECT_NE(v(c.lower), v(c.higher));
}

INSTANTIATE_TEST_SUITE_P(Table, SemVerOrderTable, testing::ValuesIn(kOrderCases),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(SemVerOrder, EqualOnlyWhenAllFivePartsAreEqual)
{
    EXPECT_EQ(v("1.2.3-rc.1+b.2"), v("1.2.3-rc.1+b.2"));
    EXPECT_NE(v("1.2.3+b.1"), v("1.2.3+b.2"));
    EXPECT_NE(v("1.2.3-rc.1"), v("1.2.3"));
}

}  // namespace
