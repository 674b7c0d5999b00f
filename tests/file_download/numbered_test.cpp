// Numbered forms of long names stay within the file system's limit on a name's length (the short forms
// are in open_policy_test.cpp).
#include "file_download/numbered.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "file_download/name_length.hpp"

namespace {

std::string repeat(std::string_view piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

struct NumberedCase {
    std::string name;
    std::string input;
    std::uint32_t n;
    std::string expected;
};

std::vector<NumberedCase> numbered_cases()
{
    std::string const e = "\xC3\xA9";
    return {
        {"longest_name_shortened", repeat("a", 251) + ".pdf", 2, repeat("a", 247) + " (2).pdf"},
        {"room_left", repeat("a", 240) + ".pdf", 999, repeat("a", 240) + " (999).pdf"},
        {"no_extension_shortened", repeat("n", 255), 999, repeat("n", 249) + " (999)"},
        // 246 bytes of stem fit; 123 two-byte characters are 246 bytes.
        {"cut_between_characters", repeat(e, 125) + ".pdf", 10, repeat(e, 123) + " (10).pdf"},
        // 245 bytes: the cut cannot split the 123rd character, so it keeps 122.
        {"cut_never_splits_a_character", "x" + repeat(e, 125) + ".pdf", 10, "x" + repeat(e, 122) + " (10).pdf"},
        {"hidden_name_shortened", "." + repeat("e", 254), 2, "." + repeat("e", 250) + " (2)"},
        // Room for one character of the stem, not for this four-byte one: the name is cut as a whole.
        {"no_room_for_the_first_character", "\xF0\x9F\x98\x80." + repeat("x", 248), 2,
         "\xF0\x9F\x98\x80." + repeat("x", 246) + " (2)"},
        {"room_for_one_character", "a." + repeat("x", 246), 2, "a (2)." + repeat("x", 246)},
    };
}

class LongNumberedName : public testing::TestWithParam<NumberedCase> {};

TEST_P(LongNumberedName, Fits)
{
    NumberedCase const& c = GetParam();
    std::string const out = file_download::numbered(c.input, c.n);
    EXPECT_EQ(out, c.expected);
    EXPECT_LE(out.size(), file_download::MAX_FILE_NAME_BYTES);
}

INSTANTIATE_TEST_SUITE_P(Table, LongNumberedName, testing::ValuesIn(numbered_cases()),
                         [](auto const& info) { return info.param.name; });

struct FitCase {
    std::string name;
    std::string input;
    std::string expected;
};

// Bytes that are not part of well-formed UTF-8 are one character each: the cut may fall between any
// two of them, and only a well-formed character is kept whole.
std::vector<FitCase> ill_formed_cases()
{
    return {
        {"stray_continuations", "a" + repeat("\x80", 300), "a" + repeat("\x80", 254)},
        {"truncated_sequence_at_the_cut",
         repeat("a", 254) + "\xE2\x82"
                            "zz",
         repeat("a", 254) + "\xE2"},
        {"overlong_at_the_cut", repeat("a", 254) + "\xC0\x80", repeat("a", 254) + "\xC0"},
        {"surrogate_at_the_cut", repeat("a", 253) + "\xED\xA0\x80", repeat("a", 253) + "\xED\xA0"},
        {"well_formed_after_stray_bytes", repeat("\x80", 253) + "\xE2\x82\xAC", repeat("\x80", 253)},
    };
}

class IllFormedName : public testing::TestWithParam<FitCase> {};

TEST_P(IllFormedName, IsCutBetweenCharacters)
{
    EXPECT_EQ(file_download::fit_file_name(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, IllFormedName, testing::ValuesIn(ill_formed_cases()),
                         [](auto const& info) { return info.param.name; });

}  // namespace
