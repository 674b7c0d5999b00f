// The compact JSON text the bridge sends.
#include <gtest/gtest.h>

#include "shell/base/json_text.hpp"

namespace {

using shell::JsonValue;

TEST(CompactJson, WritesNoSpacesAndKeepsUtf8)
{
    EXPECT_EQ(shell::compact_json(JsonValue::parse(R"({ "b": [1, 2], "a": "ü\n\u0001" })")),
              "{\"a\":\"ü\\n\\u0001\",\"b\":[1,2]}");
}

TEST(CompactJson, ReplacesBytesThatAreNotUtf8)
{
    EXPECT_EQ(shell::compact_json(JsonValue(std::string{"a\xff"
                                                        "b\xc3"})),
              "\"a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\"");
}

}  // namespace
