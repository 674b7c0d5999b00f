// Percent-decoding, UTF-8 repair and the UTF-8 decoder.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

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

struct CharacterCase {
    std::string_view name;
    std::string_view text;
    std::size_t pos;
    std::optional<char32_t> code_point;  // nothing: no well-formed character there
    std::size_t length;
};

// Each length at its bounds, and each ill-formed form: stray and cut sequences, overlong forms,
// surrogates and code points beyond U+10FFFF.
constexpr CharacterCase kCharacterCases[] = {
    {"ascii", "a", 0, U'a', 1},
    {"nul", std::string_view{"\0", 1}, 0, U'\0', 1},
    {"two_bytes_lowest", "\xC2\x80", 0, 0x80, 2},
    {"two_bytes", "x\xC3\xA9", 1, 0xE9, 2},
    {"three_bytes_lowest", "\xE0\xA0\x80", 0, 0x800, 3},
    {"three_bytes_below_surrogates", "\xED\x9F\xBF", 0, 0xD7FF, 3},
    {"three_bytes_highest", "\xEF\xBF\xBF", 0, 0xFFFF, 3},
    {"four_bytes_lowest", "\xF0\x90\x80\x80", 0, 0x10000, 4},
    {"four_bytes_highest", "\xF4\x8F\xBF\xBF", 0, 0x10FFFF, 4},
    {"lone_continuation", "\x80", 0, std::nullopt, 0},
    {"inside_a_character", "\xC3\xA9", 1, std::nullopt, 0},
    {"overlong_two_bytes", "\xC0\xAF", 0, std::nullopt, 0},
    {"overlong_lead_c1", "\xC1\xBF", 0, std::nullopt, 0},
    {"overlong_three_bytes", "\xE0\x9F\xBF", 0, std::nullopt, 0},
    {"overlong_four_bytes", "\xF0\x8F\xBF\xBF", 0, std::nullopt, 0},
    {"surrogate", "\xED\xA0\x80", 0, std::nullopt, 0},
    {"beyond_unicode", "\xF4\x90\x80\x80", 0, std::nullopt, 0},
    {"lead_f5", "\xF5\x80\x80\x80", 0, std::nullopt, 0},
    {"lead_ff", "\xFF", 0, std::nullopt, 0},
    {"truncated_at_end", "\xE2\x82", 0, std::nullopt, 0},
    {"truncated_before_ascii", "\xE2\x82z", 0, std::nullopt, 0},
};

void expect_character(std::optional<shell::Utf8Character> const& character, CharacterCase const& c)
{
    ASSERT_EQ(character.has_value(), c.code_point.has_value());
    if (character) {
        EXPECT_EQ(character->code_point, *c.code_point);
        EXPECT_EQ(character->length, c.length);
    }
}

class Utf8CharacterAt : public testing::TestWithParam<CharacterCase> {};

TEST_P(Utf8CharacterAt, DecodesOnlyWellFormedCharacters)
{
    expect_character(shell::utf8_character_at(GetParam().text, GetParam().pos), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, Utf8CharacterAt, testing::ValuesIn(kCharacterCases),
                         [](auto const& info) { return std::string{info.param.name}; });

// The character that ends at `end`: a well-formed one only, however the bytes before it look.
constexpr CharacterCase kCharacterBeforeCases[] = {
    {"ascii", "ab", 2, U'b', 1},
    {"two_bytes", "a\xC3\xA9", 3, 0xE9, 2},
    {"four_bytes", "\xF0\x9F\x98\x80", 4, 0x1F600, 4},
    {"inside_the_text", "\xC3\xA9z", 2, 0xE9, 2},
    {"lone_continuation", "a\x80", 2, std::nullopt, 0},
    {"cut_character", "a\xE2\x82", 3, std::nullopt, 0},
    {"more_continuations_than_a_character", "\xF0\x9F\x98\x80\x80", 5, std::nullopt, 0},
    {"overlong", "\xC0\xAF", 2, std::nullopt, 0},
    {"surrogate", "\xED\xA0\x80", 3, std::nullopt, 0},
    {"stray_lead", "\xC3", 1, std::nullopt, 0},
    {"empty_start", "a", 0, std::nullopt, 0},
};

class Utf8CharacterBefore : public testing::TestWithParam<CharacterCase> {};

TEST_P(Utf8CharacterBefore, FindsTheWellFormedCharacterThatEndsThere)
{
    expect_character(shell::utf8_character_before(GetParam().text, GetParam().pos), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, Utf8CharacterBefore, testing::ValuesIn(kCharacterBeforeCases),
                         [](auto const& info) { return std::string{info.param.name}; });

}  // namespace
