// The download folder from the user-directory settings.
#include "shell/desktop/path_service.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "support/fake_desktop.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

struct DirCase {
    std::string_view name;
    std::string_view settings;                 // user-dirs.dirs; "<none>" for no file
    std::optional<std::string_view> expected;  // "~" stands for $HOME; nothing: "unknown path"
};

constexpr DirCase kCases[] = {
    {"absolute", "XDG_DOWNLOAD_DIR=\"/srv/dl\"\n", "/srv/dl"},
    {"home_relative", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "~/Downloads"},
    {"home_itself", "XDG_DOWNLOAD_DIR=\"$HOME\"\n", "~"},
    {"trailing_slashes", "XDG_DOWNLOAD_DIR=\"/srv/dl//\"\n", "/srv/dl"},
    {"blanks_around_equals", "  XDG_DOWNLOAD_DIR = \"/srv/dl\"\n", "/srv/dl"},
    {"later_line_wins", "XDG_DOWNLOAD_DIR=\"/a\"\nXDG_DOWNLOAD_DIR=\"/b\"\n", "/b"},
    {"among_others", "# c\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n",
     "~/Téléchargements"},
    {"missing_key", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", std::nullopt},
    {"no_file", "<none>", std::nullopt},
    {"relative_ignored", "XDG_DOWNLOAD_DIR=\"Downloads\"\n", std::nullopt},
    {"home_prefix_without_slash_ignored", "XDG_DOWNLOAD_DIR=\"$HOMEx\"\n", std::nullopt},
    {"unquoted_ignored", "XDG_DOWNLOAD_DIR=/srv/dl\n", std::nullopt},
    {"unterminated_ignored", "XDG_DOWNLOAD_DIR=\"/srv/dl\n", std::nullopt},
    {"commented_out", "# XDG_DOWNLOAD_DIR=\"/srv/dl\"\n", std::nullopt},
    // The file is made to be sourced by a shell: the value is in double quotes with the shell's escapes.
    {"shell_escapes_in_the_value",
     R"(XDG_DOWNLOAD_DIR="$HOME/My \"Stuff\" \$5 \\ \`x\` \n")"
     "\n",
     R"(~/My "Stuff" $5 \ `x` \n)"},
    {"comment_after_the_value", "XDG_DOWNLOAD_DIR=\"/srv/dl\"  # mine\n", "/srv/dl"},
    {"carriage_return_line_end", "XDG_DOWNLOAD_DIR=\"/srv/dl\"\r\n", "/srv/dl"},
    {"text_after_the_value_ignored", "XDG_DOWNLOAD_DIR=\"/srv/dl\" x\n", std::nullopt},
    {"unescaped_dollar_ignored", "XDG_DOWNLOAD_DIR=\"/srv/$USER\"\n", std::nullopt},
    {"unusable_line_keeps_an_earlier_one", "XDG_DOWNLOAD_DIR=\"/a\"\nXDG_DOWNLOAD_DIR=\"/b`id`\"\n", "/a"},
};

class DownloadDir : public testing::TestWithParam<DirCase> {};

TEST_P(DownloadDir, ReadsTheSettings)
{
    // The path service reads the settings afresh on every call, so a private XDG_CONFIG_HOME works.
    test_support::TempDir config;
    test_support::ScopedEnv env;
    env.set("XDG_CONFIG_HOME", config.path().string());
    env.set("HOME", "/home/tester");
    DirCase const& c = GetParam();
    if (c.settings != "<none>")
        test_support::write_file(config / "user-dirs.dirs", c.settings);

    auto const dir = shell::PathService{}.download_dir();
    if (!c.expected) {
        ASSERT_FALSE(dir);
        EXPECT_EQ(dir.error().text(), "unknown path");
        return;
    }
    ASSERT_TRUE(dir) << dir.error().text();
    std::string expected{*c.expected};
    if (expected.starts_with("~"))
        expected.replace(0, 1, "/home/tester");
    EXPECT_EQ(dir->string(), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, DownloadDir, testing::ValuesIn(kCases),
                         [](auto const& info) { return std::string{info.param.name}; });

TEST(DownloadDirSettings, FallsBackToHomeConfigAndSeesChanges)
{
    test_support::TempDir home;
    test_support::ScopedEnv env;
    env.unset("XDG_CONFIG_HOME");
    env.set("HOME", home.path().string());
    shell::PathService const paths;
    EXPECT_FALSE(paths.download_dir());
    test_support::write_file(home / ".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/dl\"\n");
    ASSERT_TRUE(paths.download_dir());
    EXPECT_EQ(*paths.download_dir(), home / "dl");
    test_support::write_file(home / ".config/user-dirs.dirs", "\n");
    EXPECT_FALSE(paths.download_dir());
}

}  // namespace
