// Parsing outside JSON within size and depth limits.
#include <gtest/gtest.h>

#include <string>

#include "shell/base/json_bounded.hpp"

namespace {

using shell::JsonLimits;
using shell::JsonValue;
using shell::parse_json_bounded;

std::string nested_arrays(std::size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

struct BoundedCase {
    std::string_view name;
    std::string text;
    JsonLimits limits;
    std::string_view error;  // empty: parses
};

class ParseJsonBounded : public testing::TestWithParam<BoundedCase> {};

TEST_P(ParseJsonBounded, KeepsToTheLimits)
{
    auto const& c = GetParam();
    auto parsed = parse_json_bounded(c.text, c.limits);
    if (c.error.empty()) {
        ASSERT_TRUE(parsed) << parsed.error().text();
        EXPECT_EQ(*parsed, JsonValue::parse(c.text));
    } else {
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().text(), c.error);
    }
}

BoundedCase const kCases[] = {
    {"scalar", "12", {16, 0}, ""},
    {"object_within", R"({"a":[1,{"b":null}]})", {64, 3}, ""},
    {"depth_at_limit", nested_arrays(128), {4096, 128}, ""},
    {"depth_one_past", nested_arrays(129), {4096, 128}, "JSON nesting exceeds the depth limit of 128 levels"},
    {"object_past", R"({"a":{"b":{}}})", {64, 2}, "JSON nesting exceeds the depth limit of 2 levels"},
    {"crash_depth", nested_arrays(100'000), {1 << 20, 128}, "JSON nesting exceeds the depth limit of 128 levels"},
    {"deep_but_unclosed",
     std::string(100'000, '['),
     {1 << 20, 128},
     "JSON nesting exceeds the depth limit of 128 levels"},
    {"size_at_limit", R"("abcd")", {6, 1}, ""},
    {"size_one_past", R"("abcde")", {6, 1}, "JSON text of 7 bytes exceeds the size limit of 6 bytes"},
    {"size_in_mib",
     std::string(4 * 1024 * 1024 + 1, ' '),
     {4 * 1024 * 1024, 1},
     "JSON text of 4194305 bytes exceeds the size limit of 4 MiB"},
    {"invalid",
     "[1,",
     {64, 4},
     "invalid JSON: [json.exception.parse_error.101] parse error at line 1, column 4: "
     "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
    {"trailing",
     "1 2",
     {64, 4},
     "invalid JSON: [json.exception.parse_error.101] parse error at line 1, column 3: "
     "syntax error while parsing value - unexpected number literal; expected end of input"},
    {"empty",
     "",
     {64, 4},
     "invalid JSON: [json.exception.parse_error.101] parse error at line 1, column 1: "
     "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
};

INSTANTIATE_TEST_SUITE_P(Table, ParseJsonBounded, testing::ValuesIn(kCases),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(ParseJsonBounded, DuplicateKeysKeepTheLast)
{
    auto parsed = parse_json_bounded(R"({"a":1,"a":2})", {64, 1});
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (JsonValue{{"a", 2}}));
}

TEST(JsonDepthWithin, CountsLevelsOfArraysAndObjects)
{
    EXPECT_TRUE(shell::json_depth_within(JsonValue(1), 0));
    EXPECT_FALSE(shell::json_depth_within(JsonValue::array(), 0));
    EXPECT_TRUE(shell::json_depth_within(JsonValue::array(), 1));
    JsonValue const mixed = {{"a", {1, 2, {{"b", JsonValue::array()}}}}, {"c", 3}};  // object, array, object, array
    EXPECT_TRUE(shell::json_depth_within(mixed, 4));
    EXPECT_FALSE(shell::json_depth_within(mixed, 3));
    auto const at_limit = parse_json_bounded(nested_arrays(128), {4096, 128});
    ASSERT_TRUE(at_limit);
    EXPECT_TRUE(shell::json_depth_within(*at_limit, 128));
    EXPECT_FALSE(shell::json_depth_within(*at_limit, 127));
}

TEST(ByteSizeText, NamesWholeMebibytes)
{
    EXPECT_EQ(shell::byte_size_text(4 * 1024 * 1024), "4 MiB");
    EXPECT_EQ(shell::byte_size_text(1000), "1000 bytes");
    EXPECT_EQ(shell::byte_size_text(1024 * 1024 + 1), "1048577 bytes");
}

}  // namespace
