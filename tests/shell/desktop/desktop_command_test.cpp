// Desktop entry command lines: field codes, quoting, and what is handed over for one URI.
#include "shell/desktop/desktop_command.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct CommandCase {
    std::string_view name;
    std::string_view exec;
    std::string_view uri;
    std::optional<std::string_view> local_path;
    std::vector<std::string> argv;
};

shell::DesktopEntryInfo const kEntry{"Text Editor", "accessories-text-editor", "/usr/share/applications/edit.desktop"};

// A table: one case a row or two, as written.
// clang-format off
CommandCase const kCases[] = {
    {"uri_code_takes_the_exact_uri", "browser %u", "https://example.test/a?b=1&c=%20#f", std::nullopt,
     {"browser", "https://example.test/a?b=1&c=%20#f"}},
    {"uri_list_code_takes_the_uri", "browser --new %U", "https://example.test/", std::nullopt,
     {"browser", "--new", "https://example.test/"}},
    {"file_code_takes_the_local_path", "viewer %f", "file:///tmp/report%20(2).pdf", "/tmp/report (2).pdf",
     {"viewer", "/tmp/report (2).pdf"}},
    {"file_list_code_takes_the_local_path", "viewer %F", "file:///tmp/a.pdf", "/tmp/a.pdf", {"viewer", "/tmp/a.pdf"}},
    {"uri_code_keeps_a_file_uri", "viewer %u", "file:///tmp/a%20b.pdf", "/tmp/a b.pdf",
     {"viewer", "file:///tmp/a%20b.pdf"}},
    {"file_code_without_local_file_gives_nothing", "viewer %f --end", "https://example.test/x", std::nullopt,
     {"viewer", "--end"}},
    {"no_code_appends_the_local_path", "viewer --open", "file:///tmp/a.pdf", "/tmp/a.pdf",
     {"viewer", "--open", "/tmp/a.pdf"}},
    {"no_code_and_no_local_file_appends_nothing", "browser", "https://example.test/", std::nullopt, {"browser"}},
    {"shell_characters_stay_in_one_argument", "viewer %f", "file:///tmp/x", "/tmp/$(rm -rf ~) 'q' \"d\" `b`;|&",
     {"viewer", "/tmp/$(rm -rf ~) 'q' \"d\" `b`;|&"}},
    {"quoted_program_and_arguments", R"("/opt/My App/run" --title "a b" %u)", "https://e.test/", std::nullopt,
     {"/opt/My App/run", "--title", "a b", "https://e.test/"}},
    {"escaped_quote_inside_quotes", R"(run "say \"hi\"" %u)", "https://e.test/", std::nullopt,
     {"run", "say \"hi\"", "https://e.test/"}},
    {"double_percent_is_a_percent_sign", "run --rate=50%% %u", "https://e.test/", std::nullopt,
     {"run", "--rate=50%", "https://e.test/"}},
    {"name_icon_and_entry_codes", "run %c %i %k %u", "https://e.test/", std::nullopt,
     {"run", "Text Editor", "--icon", "accessories-text-editor", "/usr/share/applications/edit.desktop",
      "https://e.test/"}},
    {"deprecated_and_unknown_codes_vanish", "run %d %D %n %N %v %m %z %u", "https://e.test/", std::nullopt,
     {"run", "https://e.test/"}},
    {"code_inside_a_word", "run --url=%u", "https://e.test/a b", std::nullopt, {"run", "--url=https://e.test/a b"}},
    {"trailing_percent_is_kept", "run %u 100%", "https://e.test/", std::nullopt, {"run", "https://e.test/", "100%"}},
    // The quoting is undone before the codes are expanded, so a value never meets the line's quotes.
    {"code_inside_quotes_takes_the_plain_value", R"(run "%u" "--file=%f")", "file:///tmp/it's%20%22x%22",
     "/tmp/it's \"x\"", {"run", "file:///tmp/it's%20%22x%22", "--file=/tmp/it's \"x\""}},
    {"quoted_double_percent", R"(run "50%%" %u)", "https://e.test/", std::nullopt, {"run", "50%", "https://e.test/"}},
    {"code_only_word_that_expands_to_nothing_vanishes", "run %f%d --end", "https://e.test/", std::nullopt,
     {"run", "--end"}},
};
// clang-format on

class DesktopCommand : public testing::TestWithParam<CommandCase> {};

TEST_P(DesktopCommand, Expands)
{
    CommandCase const& c = GetParam();
    shell::LaunchItem item{std::string{c.uri}, std::nullopt};
    if (c.local_path)
        item.local_path = std::string{*c.local_path};
    auto const argv = shell::desktop_command(c.exec, item, kEntry);
    ASSERT_TRUE(argv) << argv.error().text();
    EXPECT_EQ(*argv, c.argv);
}

INSTANTIATE_TEST_SUITE_P(Table, DesktopCommand, testing::ValuesIn(kCases),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(DesktopCommandErrors, EmptyIconAndEntryFileGiveNothing)
{
    auto const argv = shell::desktop_command("run %i %k %u", {"https://e.test/", std::nullopt}, {"Run", "", ""});
    ASSERT_TRUE(argv) << argv.error().text();
    EXPECT_EQ(*argv, (std::vector<std::string>{"run", "https://e.test/"}));
}

TEST(DesktopCommandErrors, AnUnclosedQuoteIsRefusedWhateverThePathHolds)
{
    // The path appended to a line without a file code must not close the line's open quote.
    shell::LaunchItem const item{"file:///tmp/x", "/tmp/x\" --evil '"};
    auto const argv = shell::desktop_command("viewer \"--title", item, kEntry);
    ASSERT_FALSE(argv) << testing::PrintToString(*argv);
}

TEST(DesktopCommandErrors, TheAppendedPathIsNeverTheProgram)
{
    shell::LaunchItem const item{"file:///tmp/setup.sh", "/tmp/setup.sh"};
    for (std::string_view exec : {" ", "%d", "%m %v"}) {
        auto const argv = shell::desktop_command(exec, item, kEntry);
        EXPECT_FALSE(argv) << exec << ": " << testing::PrintToString(argv.value_or(std::vector<std::string>{}));
    }
}

TEST(DesktopCommandErrors, RefusesLinesThatNameNoProgram)
{
    for (std::string_view exec : {"", "   ", "%f", "\"\" %u", "run \"unclosed %u"}) {
        auto const argv = shell::desktop_command(exec, {"https://e.test/", std::nullopt}, kEntry);
        ASSERT_FALSE(argv) << exec;
        EXPECT_NE(argv.error().text().find(std::string{exec}), std::string::npos) << argv.error().text();
    }
}

}  // namespace
