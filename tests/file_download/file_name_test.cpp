// Save names from the Content-Disposition header and the link path, and the text helpers behind them.
#include "file_download/file_name.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_download/name_length.hpp"

namespace {

template <typename Case>
std::string case_name(testing::TestParamInfo<Case> const& info)
{
    return std::string{info.param.name};
}

struct NameCase {
    std::string_view name;
    std::optional<std::string_view> content_disposition;
    std::string_view url_path;
    std::string_view expected;
};

constexpr auto kNoHeader = std::nullopt;

NameCase const kNameCases[] = {
    {"path_plain", kNoHeader, "/api/files/report.pdf", "report.pdf"},
    {"path_encoded_blank", kNoHeader, "/api/files/Q3%20report.pdf", "Q3 report.pdf"},
    {"path_trailing_slash", kNoHeader, "/api/files/abc/", "download"},
    {"path_root", kNoHeader, "/", "download"},
    {"path_empty", kNoHeader, "", "download"},
    {"path_without_slash", kNoHeader, "name.txt", "name.txt"},
    {"path_encoded_slash_cuts", kNoHeader, "/files/a%2Fb.txt", "b.txt"},
    {"path_encoded_backslash_cuts", kNoHeader, "/files/a%5Cb.txt", "b.txt"},
    {"path_sharepoint_page", kNoHeader, "/x/download.aspx", "download.aspx"},
    {"path_plus_stays", kNoHeader, "/f/a+b.txt", "a+b.txt"},
    {"path_invalid_utf8", kNoHeader, "/f/%FF.txt", "\xEF\xBF\xBD.txt"},
    {"plain", "attachment; filename=plan.xlsx", "/api/files/abc", "plan.xlsx"},
    {"quoted", "attachment; filename=\"plan.xlsx\"", "/api/files/abc", "plan.xlsx"},
    {"key_case_and_blanks", "ATTACHMENT; FileName = \"plan.xlsx\"", "/api/files/abc", "plan.xlsx"},
    {"double_quotes", "attachment; filename=\"\"plan.xlsx\"\"", "/api/files/abc", "plan.xlsx"},
    {"semicolon_in_quotes", "attachment; filename=\"a;b.pdf\"", "/api/files/abc", "a"},
    {"empty_quoted_wins_over_url", "attachment; filename=\"\"", "/api/files/report.pdf", "download"},
    {"empty_value_wins_over_url", "attachment; filename=", "/api/files/report.pdf", "download"},
    {"extended", "attachment; filename*=UTF-8''na%C3%AFve.txt", "/api/files/abc", "na\xC3\xAFve.txt"},
    {"extended_ends_scan", "attachment; filename*=UTF-8''x.txt; filename=y.txt", "/api/files/abc", "x.txt"},
    {"extended_after_plain", "attachment; filename=y.txt; filename*=UTF-8''x.txt", "/api/files/abc", "x.txt"},
    {"later_plain_wins", "attachment; filename=a.txt; filename=b.txt", "/api/files/abc", "b.txt"},
    {"extended_without_quotes_ignored", "attachment; filename*=UTF-8'en'x.txt", "/api/files/report.pdf", "report.pdf"},
    {"extended_latin1_bytes", "attachment; filename*=ISO-8859-1''%E9t%E9.txt", "/api/files/abc",
     "\xEF\xBF\xBDt\xEF\xBF\xBD.txt"},
    {"extended_quoted", "attachment; filename*=\"UTF-8''x.txt\"", "/api/files/abc", "x.txt_"},
    {"extended_plus_stays", "attachment; filename*=UTF-8''a+b.txt", "/api/files/abc", "a+b.txt"},
    {"no_parameter", "attachment", "/api/files/report.pdf", "report.pdf"},
    {"empty_key", "attachment; =x.txt", "/api/files/report.pdf", "report.pdf"},
    {"other_key", "attachment; name=x.txt", "/api/files/report.pdf", "report.pdf"},
    {"empty_header", "", "/api/files/report.pdf", "report.pdf"},
    {"traversal", "attachment; filename=../../etc/passwd", "/api/files/abc", "passwd"},
    {"windows_path", "attachment; filename=C:\\temp\\x.txt", "/api/files/abc", "x.txt"},
    {"extended_encoded_traversal", "attachment; filename*=UTF-8''..%2F..%2Fx.txt", "/api/files/abc", "x.txt"},
    {"unsafe_characters", "attachment; filename=a<b>c:d.txt", "/api/files/abc", "a_b_c_d.txt"},
    {"trailing_dots_and_blanks", "attachment; filename=report.pdf . .", "/api/files/abc", "report.pdf"},
    {"only_dots", "attachment; filename=...", "/api/files/abc", "download"},
    {"only_dot_dot", "attachment; filename=..", "/api/files/abc", "download"},
    {"leading_dot_stays", "attachment; filename=.env", "/api/files/abc", ".env"},
    {"trailing_tab_replaced_not_trimmed", "attachment; filename*=UTF-8''x.txt%09", "/api/files/abc", "x.txt_"},
    {"unicode_blanks_trimmed", "attachment; filename*=UTF-8''%E3%80%80x.txt%C2%A0", "/api/files/abc", "x.txt"},
    // A no-break space uncovered by removing the final dot is not trimmed again.
    {"white_space_before_dot_stays", "attachment; filename*=UTF-8''x%C2%A0.", "/api/files/abc", "x\xC2\xA0"},
    {"c1_control_replaced", "attachment; filename*=UTF-8''a%C2%85b", "/api/files/abc", "a_b"},
    {"nul_replaced", "attachment; filename*=UTF-8''a%00b", "/api/files/abc", "a_b"},
    // Shown as "invoiceexe.pdf" if the override stayed.
    {"bidi_override_replaced",
     "attachment; filename=\"invoice\xE2\x80\xAE"
     "fdp.exe\"",
     "/api/files/abc", "invoice_fdp.exe"},
    {"bidi_isolate_in_path_replaced", kNoHeader, "/api/files/a%E2%81%A6b.txt", "a_b.txt"},
    {"header_bytes_not_utf8_replaced", "attachment; filename=\xFF\xFE.pdf", "/api/files/abc",
     "\xEF\xBF\xBD\xEF\xBF\xBD.pdf"},
};

class FileName : public testing::TestWithParam<NameCase> {};

TEST_P(FileName, Derives)
{
    NameCase const& c = GetParam();
    EXPECT_EQ(file_download::file_name(c.content_disposition, c.url_path), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, FileName, testing::ValuesIn(kNameCases), case_name<NameCase>);

struct TextCase {
    std::string_view name;
    std::string_view input;
    std::string_view expected;
};

TextCase const kDecodeCases[] = {
    {"upper", "%41", "A"},
    {"lower_hex", "%4a", "J"},
    {"upper_hex", "%4A", "J"},
    {"two_byte_utf8", "%C3%A9", "\xC3\xA9"},
    {"invalid_byte", "%FF", "\xEF\xBF\xBD"},
    {"nul", "%00", std::string_view{"\0", 1}},
    {"percent_before_escape", "%%41", "%A"},
    {"short_at_end", "%4", "%4"},
    {"lone_percent", "%", "%"},
    {"not_hex", "%G1", "%G1"},
    {"second_not_hex", "%1G", "%1G"},
    {"plus_stays", "a+b", "a+b"},
    {"no_escapes", "plain text", "plain text"},
    {"empty", "", ""},
    {"raw_invalid_utf8", "a\xC3", "a\xEF\xBF\xBD"},
    // Maximal subparts: a truncated three-byte sequence is one replacement, a lone continuation another.
    {"truncated_sequence", "%E2%82%41",
     "\xEF\xBF\xBD"
     "A"},
    {"surrogate", "%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"overlong", "%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"four_byte", "%F0%9F%98%80", "\xF0\x9F\x98\x80"},
};

class PercentDecode : public testing::TestWithParam<TextCase> {};

TEST_P(PercentDecode, Decodes)
{
    EXPECT_EQ(file_download::percent_decode(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PercentDecode, testing::ValuesIn(kDecodeCases), case_name<TextCase>);

TextCase const kSanitizeCases[] = {
    {"safe_unchanged", "a b#%&'+.txt", "a b#%&'+.txt"},
    {"all_seven", "<>:\"|?*", "_______"},
    {"c0_controls", "\x01\x1F\t\n", "____"},
    {"delete", "\x7F", "_"},
    {"c1_controls", "\xC2\x80\xC2\x9F", "__"},
    {"latin1_letters_stay", "\xC2\xA0\xC3\xA9", "\xC2\xA0\xC3\xA9"},
    {"slashes_stay", "a/b\\c", "a/b\\c"},
    {"astral_stays", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    // U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069: they change the order in which a name shows.
    {"bidi_marks", "\xE2\x80\x8E\xE2\x80\x8F", "__"},
    {"bidi_embeddings_and_overrides", "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE", "_____"},
    {"bidi_isolates", "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "____"},
    {"bidi_neighbours_stay", "\xE2\x80\x8D\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
     "\xE2\x80\x8D\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
    {"override_in_name",
     "invoice\xE2\x80\xAE"
     "fdp.exe",
     "invoice_fdp.exe"},
    // Each byte that is not part of well-formed UTF-8 counts as one character and is replaced, so the
    // result is always well-formed.
    {"stray_continuation",
     "a\x80"
     "b",
     "a_b"},
    {"stray_latin1_bytes", "\xE9t\xE9.txt", "_t_.txt"},
    {"stray_nbsp_byte", "\xA0", "_"},
    {"truncated_sequence", "a\xE2\x82", "a__"},
    {"overlong_nul", "\xC0\x80", "__"},
    {"encoded_surrogate", "\xED\xA0\x80", "___"},
    {"beyond_unicode", "\xF4\x90\x80\x80", "____"},
    {"lead_f8", "\xF8\x88\x80\x80\x80", "_____"},
};

class Sanitize : public testing::TestWithParam<TextCase> {};

TEST_P(Sanitize, Replaces)
{
    EXPECT_EQ(file_download::sanitize(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, Sanitize, testing::ValuesIn(kSanitizeCases), case_name<TextCase>);

std::string repeat(std::string_view piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

constexpr std::string_view kE = "\xC3\xA9";                // two bytes
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // three bytes

struct LongNameCase {
    std::string name;
    std::optional<std::string> content_disposition;
    std::string url_path;
    std::string expected;
};

// Names longer than a file system takes: the stem is shortened at a character boundary, the
// extension kept.
std::vector<LongNameCase> long_name_cases()
{
    return {
        {"fits_exactly", "attachment; filename=" + repeat("a", 251) + ".pdf", "/f", repeat("a", 251) + ".pdf"},
        {"one_byte_over", "attachment; filename=" + repeat("a", 252) + ".pdf", "/f", repeat("a", 251) + ".pdf"},
        {"far_over", "attachment; filename=" + repeat("a", 300) + ".pdf", "/f", repeat("a", 251) + ".pdf"},
        {"two_byte_characters", "attachment; filename=" + repeat(kE, 150) + ".pdf", "/f", repeat(kE, 125) + ".pdf"},
        // 100 ill-formed bytes become 300 bytes of replacement characters.
        {"grows_by_replacement", "attachment; filename*=UTF-8''" + repeat("%FF", 100) + ".txt", "/f",
         repeat(kReplacement, 83) + ".txt"},
        // The extension is what follows the last dot, as for numbered names.
        {"from_the_path", std::nullopt, "/api/files/" + repeat("b", 400) + ".tar.gz", repeat("b", 252) + ".gz"},
        {"no_extension", "attachment; filename=" + repeat("n", 300), "/f", repeat("n", 255)},
        {"hidden_name", "attachment; filename=." + repeat("e", 300), "/f", "." + repeat("e", 254)},
        // An "extension" that leaves no room for a stem is cut like the rest of the name.
        {"extension_too_long", "attachment; filename=a." + repeat("x", 300), "/f", "a." + repeat("x", 253)},
    };
}

class LongFileName : public testing::TestWithParam<LongNameCase> {};

TEST_P(LongFileName, FitsTheLimit)
{
    LongNameCase const& c = GetParam();
    std::optional<std::string_view> header;
    if (c.content_disposition)
        header = *c.content_disposition;
    std::string const name = file_download::file_name(header, c.url_path);
    EXPECT_EQ(name, c.expected);
    EXPECT_LE(name.size(), file_download::MAX_FILE_NAME_BYTES);
}

INSTANTIATE_TEST_SUITE_P(Table, LongFileName, testing::ValuesIn(long_name_cases()), case_name<LongNameCase>);

}  // namespace
