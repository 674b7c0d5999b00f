// Path arithmetic and the user's folders as pages ask for them.
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "shell/app/path_plugin.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace {

using shell::JsonValue;

struct PathCase {
    char const* name;
    char const* command;
    JsonValue args;
    JsonValue expected;
};

class PathCommand : public testing::TestWithParam<PathCase> {};

TEST_P(PathCommand, Answers)
{
    shell::PathPlugin plugin;
    auto answer = plugin.invoke(GetParam().command, GetParam().args, {});
    ASSERT_TRUE(answer);
    ASSERT_TRUE(*answer) << answer->error().text();
    EXPECT_EQ(**answer, GetParam().expected);
}

JsonValue list(std::initializer_list<char const*> parts)
{
    JsonValue out = JsonValue::array();
    for (auto part : parts)
        out.push_back(part);
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PathCommand,
    testing::Values(PathCase{"basename_file", "basename", {{"path", "/home/u/notes.txt"}}, "notes.txt"},
                    PathCase{"basename_trailing_slashes", "basename", {{"path", "/home/u//"}}, "u"},
                    PathCase{"basename_root", "basename", {{"path", "/"}}, ""},
                    PathCase{"basename_bare", "basename", {{"path", "file"}}, "file"},
                    PathCase{"basename_ext", "basename", {{"path", "/a/notes.txt"}, {"ext", ".txt"}}, "notes"},
                    PathCase{"basename_ext_other", "basename", {{"path", "/a/notes.txt"}, {"ext", ".md"}}, "notes.txt"},
                    PathCase{"basename_ext_is_all", "basename", {{"path", "/a/.txt"}, {"ext", ".txt"}}, ".txt"},
                    PathCase{"basename_ext_null", "basename", {{"path", "a.b"}, {"ext", nullptr}}, "a.b"},
                    PathCase{"dirname_file", "dirname", {{"path", "/home/u/notes.txt"}}, "/home/u"},
                    PathCase{"dirname_trailing_slash", "dirname", {{"path", "/home/u/"}}, "/home"},
                    PathCase{"dirname_double_slash", "dirname", {{"path", "/a/b//c"}}, "/a/b"},
                    PathCase{"dirname_top", "dirname", {{"path", "/a"}}, "/"},
                    PathCase{"dirname_root", "dirname", {{"path", "/"}}, "/"},
                    PathCase{"dirname_relative", "dirname", {{"path", "a/b"}}, "a"},
                    PathCase{"dirname_bare", "dirname", {{"path", "a"}}, "."},
                    PathCase{"dirname_empty", "dirname", {{"path", ""}}, "."},
                    PathCase{"extname_simple", "extname", {{"path", "/x/index.html"}}, ".html"},
                    PathCase{"extname_last_dot", "extname", {{"path", "a.tar.gz"}}, ".gz"},
                    PathCase{"extname_trailing_dot", "extname", {{"path", "index."}}, "."},
                    PathCase{"extname_hidden", "extname", {{"path", "/x/.profile"}}, ""},
                    PathCase{"extname_hidden_with_ext", "extname", {{"path", ".profile.bak"}}, ".bak"},
                    PathCase{"extname_none", "extname", {{"path", "Makefile"}}, ""},
                    PathCase{"extname_dot_in_folder", "extname", {{"path", "a.d/file"}}, ""},
                    PathCase{"extname_parent", "extname", {{"path", ".."}}, ""},
                    PathCase{"is_absolute_yes", "is_absolute", {{"path", "/x"}}, true},
                    PathCase{"is_absolute_no", "is_absolute", {{"path", "x/y"}}, false},
                    PathCase{"is_absolute_empty", "is_absolute", {{"path", ""}}, false},
                    PathCase{"normalize_dots", "normalize", {{"path", "/a/./b/../c"}}, "/a/c"},
                    PathCase{"normalize_slashes", "normalize", {{"path", "//a///b"}}, "/a/b"},
                    PathCase{"normalize_above_root", "normalize", {{"path", "/../../a"}}, "/a"},
                    PathCase{"normalize_relative_up", "normalize", {{"path", "a/../../b"}}, "../b"},
                    PathCase{"normalize_keeps_trailing", "normalize", {{"path", "a/b/"}}, "a/b/"},
                    PathCase{"normalize_to_nothing", "normalize", {{"path", "a/.."}}, "."},
                    PathCase{"normalize_empty", "normalize", {{"path", ""}}, "."},
                    PathCase{"normalize_dot_slash", "normalize", {{"path", "./"}}, "./"},
                    PathCase{"normalize_root", "normalize", {{"path", "/"}}, "/"},
                    PathCase{"join_parts", "join", {{"paths", list({"/a", "b/", "../c", "d.txt"})}}, "/a/c/d.txt"},
                    PathCase{"join_skips_empty", "join", {{"paths", list({"", "a", "", "b"})}}, "a/b"},
                    PathCase{"join_absolute_later", "join", {{"paths", list({"a", "/b"})}}, "a/b"},
                    PathCase{"join_nothing", "join", {{"paths", JsonValue::array()}}, "."},
                    PathCase{"join_only_empty", "join", {{"paths", list({""})}}, "."},
                    PathCase{"resolve_absolute_wins", "resolve", {{"paths", list({"/a", "/b", "c/../d/"})}}, "/b/d"},
                    PathCase{"resolve_root", "resolve", {{"paths", list({"/", ".."})}}, "/"}),
    [](auto const& info) { return std::string{info.param.name}; });

TEST(PathResolve, StartsFromTheCurrentFolder)
{
    shell::PathPlugin plugin;
    std::string const cwd = std::filesystem::current_path().string();
    auto answer = plugin.invoke("resolve", {{"paths", list({"a", "./b"})}}, {});
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ(**answer, shell::posix_path::normalize(cwd + "/a/b"));
    auto nothing = plugin.invoke("resolve", {{"paths", JsonValue::array()}}, {});
    ASSERT_TRUE(nothing && *nothing);
    EXPECT_EQ(**nothing, shell::posix_path::normalize(cwd));
}

struct WrongCase {
    char const* command;
    JsonValue args;
    char const* error;
};

TEST(PathArguments, WrongTypesAreErrors)
{
    WrongCase const cases[] = {
        {"basename", JsonValue{}, "invalid args: missing string `path`"},
        {"basename", {{"path", "a"}, {"ext", 1}}, "invalid args: `ext` must be a string"},
        {"dirname", {{"path", 1}}, "invalid args: missing string `path`"},
        {"normalize", JsonValue::array({"a"}), "invalid args: missing string `path`"},
        {"join", {{"paths", "a/b"}}, "invalid args: missing list of strings `paths`"},
        {"join", {{"paths", {"a", 1}}}, "invalid args: missing list of strings `paths`"},
        {"resolve", JsonValue::object(), "invalid args: missing list of strings `paths`"},
        {"resolve_directory", JsonValue::object(), "invalid args: missing `directory`"},
        {"resolve_directory", {{"directory", true}}, "invalid args: `directory` must be a folder number or name"},
        {"resolve_directory", {{"directory", 9}}, "unknown directory: 9"},
        {"resolve_directory", {{"directory", 99}}, "unknown directory: 99"},
        {"resolve_directory", {{"directory", -1}}, "unknown directory: -1"},
        {"resolve_directory", {{"directory", "nowhere"}}, "unknown directory: nowhere"},
        {"resolve_directory", {{"directory", "home"}, {"path", 3}}, "invalid args: missing string `path`"},
    };
    shell::PathPlugin plugin;
    for (auto const& c : cases) {
        auto answer = plugin.invoke(c.command, c.args, {});
        ASSERT_TRUE(answer) << c.command;
        ASSERT_FALSE(*answer) << c.command << " " << c.args.dump();
        EXPECT_EQ(answer->error().text(), c.error) << c.command << " " << c.args.dump();
    }
    EXPECT_FALSE(plugin.invoke("sep", {}, {}));
    EXPECT_FALSE(plugin.invoke("resolve_dir", {{"directory", 21}}, {}));
}

class UserFolders : public testing::Test {
protected:
    UserFolders()
    {
        auto context = std::make_shared<shell::AppContext>();
        context->config.identifier = "app.zorvel.test";
        m_state->context = context;
        EXPECT_TRUE(m_plugin.initialize(shell::ApplicationHandle{m_state}, JsonValue{}));
    }

    shell::Result<JsonValue> resolve(JsonValue args)
    {
        auto answer = m_plugin.invoke("resolve_directory", args, {});
        EXPECT_TRUE(answer);
        return answer ? *answer : shell::fail("not answered");
    }

    std::shared_ptr<shell::AppState> m_state = std::make_shared<shell::AppState>();
    shell::PathPlugin m_plugin;
};

TEST_F(UserFolders, ByNumberAndByName)
{
    std::string const data = g_get_user_data_dir();
    std::string const config = g_get_user_config_dir();
    std::string const cache = g_get_user_cache_dir();
    struct Folder {
        int number;
        char const* name;
        std::string expected;
    } const folders[] = {
        {2, "cache", cache},
        {3, "config", config},
        {4, "data", data},
        {5, "localData", data},
        {12, "temp", g_get_tmp_dir()},
        {13, "appConfig", config + "/app.zorvel.test"},
        {14, "appData", data + "/app.zorvel.test"},
        {15, "app_local_data", data + "/app.zorvel.test"},
        {16, "AppCache", cache + "/app.zorvel.test"},
        {21, "home", g_get_home_dir()},
    };
    for (auto const& folder : folders) {
        auto by_number = resolve({{"directory", folder.number}});
        auto by_name = resolve({{"directory", folder.name}});
        ASSERT_TRUE(by_number && by_name) << folder.name;
        EXPECT_EQ(*by_number, folder.expected) << folder.name;
        EXPECT_EQ(*by_name, folder.expected) << folder.name;
    }
}

TEST_F(UserFolders, APathIsJoinedToTheFolder)
{
    std::string const app_data = std::string{g_get_user_data_dir()} + "/app.zorvel.test";
    EXPECT_EQ(*resolve({{"directory", 14}, {"path", "stores/a.json"}}), app_data + "/stores/a.json");
    EXPECT_EQ(*resolve({{"directory", 14}, {"path", "./x/../y/"}}), app_data + "/y/");
    EXPECT_EQ(*resolve({{"directory", 14}, {"path", ""}}), app_data);
    EXPECT_EQ(*resolve({{"directory", 14}, {"path", nullptr}}), app_data);
}

TEST_F(UserFolders, DownloadFollowsTheUserDirectorySettings)
{
    test_support::TempDir config{"zorvel-path-config"};
    test_support::ScopedEnv env;
    env.set("XDG_CONFIG_HOME", config.path().string());
    env.set("HOME", "/home/someone");
    test_support::write_file(config / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
    EXPECT_EQ(*resolve({{"directory", 7}}), "/home/someone/Fetched");
    EXPECT_EQ(*resolve({{"directory", "download"}, {"path", "a.zip"}}), "/home/someone/Fetched/a.zip");

    test_support::write_file(config / "user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Music\"\n");
    auto missing = resolve({{"directory", "download"}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "unknown path");
}

}  // namespace
