// Lines on standard error: whatever text a caller passes, exactly one line comes out.
#include "shell/desktop/stderr_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

std::string written(std::string_view text)
{
    testing::internal::CaptureStderr();
    shell::write_stderr_line(text);
    return testing::internal::GetCapturedStderr();
}

struct LineCase {
    std::string_view name;
    std::string_view text;
    std::string_view line;
};

using namespace std::string_view_literals;

constexpr LineCase kCases[] = {
    {"plain", "update check failed: no route", "update check failed: no route\n"},
    {"trailing_line_feed_kept_once", "done\n", "done\n"},
    {"empty", "", "\n"},
    {"inner_line_feed", "1.4.0\nupdate check failed: forged", "1.4.0\\nupdate check failed: forged\n"},
    {"second_trailing_line_feed", "a\n\n", "a\\n\n"},
    {"only_line_feeds", "\n\n", "\\n\n"},
    {"carriage_return_and_tab", "a\rb\tc", "a\\rb\\tc\n"},
    {"escape_sequence", "red \x1b[31mtext", "red \\x1b[31mtext\n"},
    {"nul_and_delete",
     "a\0b\x7f"
     "c"sv,
     "a\\x00b\\x7fc\n"},
    {"vertical_tab_and_form_feed", "a\vb\fc", "a\\x0bb\\x0cc\n"},
    {"c1_next_line",
     "a\xc2\x85"
     "b",
     "a\\u0085b\n"},
    {"c1_control_sequence_introducer",
     "a\xc2\x9b"
     "31m",
     "a\\u009b31m\n"},
    {"line_and_paragraph_separators",
     "a\xe2\x80\xa8"
     "b\xe2\x80\xa9"
     "c",
     "a\\u2028b\\u2029c\n"},
    {"ill_formed_utf8_bytes",
     "a\x9b"
     "b\xff",
     "a\\x9bb\\xff\n"},
    {"truncated_sequence_at_end", "a\xe2\x80", "a\\xe2\\x80\n"},
    {"well_formed_utf8_kept", "Sp\xc3\xa4ter \xe2\x80\x94 \xf0\x9f\x98\x80",
     "Sp\xc3\xa4ter \xe2\x80\x94 \xf0\x9f\x98\x80\n"},
    {"backslash_kept", "C:\\path", "C:\\path\n"},
};

class StderrLine : public testing::TestWithParam<LineCase> {};

TEST_P(StderrLine, WritesExactlyOneLine)
{
    std::string const out = written(GetParam().text);
    EXPECT_EQ(out, GetParam().line);
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
}

INSTANTIATE_TEST_SUITE_P(Table, StderrLine, testing::ValuesIn(kCases),
                         [](auto const& info) { return std::string(info.param.name); });

}  // namespace
