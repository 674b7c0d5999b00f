// Percent-decoding and UTF-8 repair.
#include <gtest/gtest.h>

#include "shell/base/text_encoding.hpp"

namespace {

TEST(Utf8Lossy, KeepsValidTextAndReplacesEachBadPiece)
{
    EXPECT_EQ(shell::utf8_lossy("caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(shell::utf8_lossy("\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(shell::utf8_lossy("\xF4\x90\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(shell::utf8_lossy("\xF0\x9F\x98"), "\xEF\xBF\xBD");
    EXPECT_EQ(shell::utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
}

TEST(PercentDecodeBytes, DecodesOnlyCompleteEscapes)
{
    EXPECT_EQ(shell::percent_decode_bytes("%41%4a%4A"), "AJJ");
    EXPECT_EQ(shell::percent_decode_bytes("%%41"), "%A");
    EXPECT_EQ(shell::percent_decode_bytes("a%4"), "a%4");
    EXPECT_EQ(shell::percent_decode_bytes("%G1+"), "%G1+");
    EXPECT_EQ(shell::percent_decode_bytes("%FF%00"), std::string("\xFF\0", 2));
}

}  // namespace
