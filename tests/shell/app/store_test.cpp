// The key-value store: commands, files on disk, confinement to the data folder, and closing stores
// through the resources module.
#include <gtest/gtest.h>
#include <glib.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fmt/format.h>

#include "shell/app/resources_plugin.hpp"
#include "shell/app/store_plugin.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using shell::JsonValue;
using test_support::read_file;
using test_support::write_file;

shell::Result<JsonValue> call(shell::Plugin& plugin, std::string_view command, JsonValue const& args)
{
    auto answer = plugin.invoke(command, args, {"main", "main"});
    if (!answer)
        return shell::fail(fmt::format("no command {}", command));
    return *answer;
}

// Calls a command that must succeed.
JsonValue ok(shell::Plugin& plugin, std::string_view command, JsonValue const& args)
{
    auto answer = call(plugin, command, args);
    EXPECT_TRUE(answer) << command << " " << args.dump() << ": " << (answer ? "" : answer.error().text());
    return answer ? *answer : JsonValue{};
}

std::vector<std::string> files_in(fs::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator{folder})
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

class Store : public testing::Test {
protected:
    test_support::TempDir m_dir{"zorvel-store"};
    fs::path m_data = m_dir / "data";
    shell::StorePlugin m_store{m_data};

    JsonValue load(std::string const& path, JsonValue options = JsonValue::object())
    {
        options["path"] = path;
        return ok(m_store, "load", options);
    }
};

TEST_F(Store, KeepsEntriesOrderedByKey)
{
    JsonValue const rid = load("settings.json");
    ASSERT_TRUE(rid.is_number_unsigned());
    ok(m_store, "set", {{"rid", rid}, {"key", "zoom"}, {"value", 1.5}});
    ok(m_store, "set", {{"rid", rid}, {"key", "account"}, {"value", {{"id", 7}, {"tags", {"a", "b"}}}}});
    ok(m_store, "set", {{"rid", rid}, {"key", "muted"}, {"value", nullptr}});

    EXPECT_EQ(ok(m_store, "get", {{"rid", rid}, {"key", "account"}}),
              JsonValue::parse(R"([{"id":7,"tags":["a","b"]},true])"));
    // A key set to null exists; a key never set does not.
    EXPECT_EQ(ok(m_store, "get", {{"rid", rid}, {"key", "muted"}}), JsonValue::parse("[null,true]"));
    EXPECT_EQ(ok(m_store, "get", {{"rid", rid}, {"key", "nothing"}}), JsonValue::parse("[null,false]"));
    EXPECT_EQ(ok(m_store, "has", {{"rid", rid}, {"key", "zoom"}}), true);
    EXPECT_EQ(ok(m_store, "has", {{"rid", rid}, {"key", "nothing"}}), false);
    EXPECT_EQ(ok(m_store, "keys", {{"rid", rid}}), JsonValue::parse(R"(["account","muted","zoom"])"));
    EXPECT_EQ(ok(m_store, "values", {{"rid", rid}}), JsonValue::parse(R"([{"id":7,"tags":["a","b"]},null,1.5])"));
    EXPECT_EQ(ok(m_store, "entries", {{"rid", rid}}),
              JsonValue::parse(R"([["account",{"id":7,"tags":["a","b"]}],["muted",null],["zoom",1.5]])"));
    EXPECT_EQ(ok(m_store, "length", {{"rid", rid}}), 3);

    EXPECT_EQ(ok(m_store, "delete", {{"rid", rid}, {"key", "account"}}), true);
    EXPECT_EQ(ok(m_store, "delete", {{"rid", rid}, {"key", "account"}}), false);
    EXPECT_EQ(ok(m_store, "length", {{"rid", rid}}), 2);
    ok(m_store, "set", {{"rid", rid}, {"key", "zoom"}, {"value", 2}});
    EXPECT_EQ(ok(m_store, "get", {{"rid", rid}, {"key", "zoom"}}), JsonValue::parse("[2,true]"));
    ok(m_store, "clear", {{"rid", rid}});
    EXPECT_EQ(ok(m_store, "length", {{"rid", rid}}), 0);
    EXPECT_EQ(ok(m_store, "entries", {{"rid", rid}}), JsonValue::array());
}

TEST_F(Store, TheSamePathGivesTheSameResourceId)
{
    JsonValue const first = load("a.json");
    EXPECT_EQ(load("a.json"), first);
    EXPECT_EQ(load("./a.json"), first);
    JsonValue const nested = load("sub/b.json");
    EXPECT_NE(nested, first);
    EXPECT_EQ(load("sub//./b.json"), nested);

    EXPECT_EQ(ok(m_store, "get_store", {{"path", "a.json"}}), first);
    EXPECT_EQ(ok(m_store, "get_store", {{"path", "sub/b.json"}}), nested);
    EXPECT_TRUE(ok(m_store, "get_store", {{"path", "never-loaded.json"}}).is_null());
}

TEST_F(Store, ValuesSurviveARestart)
{
    JsonValue const rid = load("settings.json");
    ok(m_store, "set", {{"rid", rid}, {"key", "theme"}, {"value", "dark"}});
    ok(m_store, "set", {{"rid", rid}, {"key", "sizes"}, {"value", {1, 2, 3}}});
    ok(m_store, "delete", {{"rid", rid}, {"key", "sizes"}});

    shell::StorePlugin restarted{m_data};
    JsonValue const again = ok(restarted, "load", {{"path", "settings.json"}});
    EXPECT_EQ(ok(restarted, "entries", {{"rid", again}}), JsonValue::parse(R"([["theme","dark"]])"));
    EXPECT_EQ(JsonValue::parse(read_file(m_data / "settings.json")), JsonValue::parse(R"({"theme":"dark"})"));
}

TEST_F(Store, WithoutAutoSaveOnlySaveWrites)
{
    JsonValue const rid = load("manual.json", {{"autoSave", false}});
    ok(m_store, "set", {{"rid", rid}, {"key", "k"}, {"value", 1}});
    EXPECT_FALSE(fs::exists(m_data / "manual.json"));

    ok(m_store, "save", {{"rid", rid}});
    ok(m_store, "set", {{"rid", rid}, {"key", "k"}, {"value", 2}});
    shell::StorePlugin restarted{m_data};
    JsonValue const again = ok(restarted, "load", {{"path", "manual.json"}});
    EXPECT_EQ(ok(restarted, "get", {{"rid", again}, {"key", "k"}}), JsonValue::parse("[1,true]"));

    // Reloading drops what was not saved.
    ok(m_store, "reload", {{"rid", rid}});
    EXPECT_EQ(ok(m_store, "get", {{"rid", rid}, {"key", "k"}}), JsonValue::parse("[1,true]"));
}

TEST_F(Store, AutoSaveWithADelayStillSavesEveryChange)
{
    JsonValue const rid = load("timed.json", {{"autoSave", 100}});
    ok(m_store, "set", {{"rid", rid}, {"key", "k"}, {"value", true}});
    EXPECT_EQ(JsonValue::parse(read_file(m_data / "timed.json")), JsonValue::parse(R"({"k":true})"));
}

TEST_F(Store, DefaultsFillANewStoreAndComeBackOnReset)
{
    JsonValue const defaults = {{"theme", "light"}, {"zoom", 1}};
    JsonValue const rid = load("prefs.json", {{"defaults", defaults}});
    EXPECT_EQ(ok(m_store, "get", {{"rid", rid}, {"key", "theme"}}), JsonValue::parse(R"(["light",true])"));
    ok(m_store, "set", {{"rid", rid}, {"key", "theme"}, {"value", "dark"}});
    ok(m_store, "set", {{"rid", rid}, {"key", "extra"}, {"value", 1}});
    ok(m_store, "reset", {{"rid", rid}});
    EXPECT_EQ(ok(m_store, "keys", {{"rid", rid}}), JsonValue::parse(R"(["theme","zoom"])"));
    EXPECT_EQ(JsonValue::parse(read_file(m_data / "prefs.json")), defaults);

    // A file on disk wins over the defaults.
    write_file(m_data / "existing.json", R"({"theme":"blue"})");
    JsonValue const other = load("existing.json", {{"defaults", defaults}});
    EXPECT_EQ(ok(m_store, "entries", {{"rid", other}}), JsonValue::parse(R"([["theme","blue"]])"));
    // Without defaults, reset empties the store.
    JsonValue const plain = load("plain.json");
    ok(m_store, "set", {{"rid", plain}, {"key", "k"}, {"value", 1}});
    ok(m_store, "reset", {{"rid", plain}});
    EXPECT_EQ(ok(m_store, "length", {{"rid", plain}}), 0);
}

TEST_F(Store, ReloadReadsTheFileAgain)
{
    JsonValue const rid = load("shared.json");
    ok(m_store, "set", {{"rid", rid}, {"key", "k"}, {"value", 1}});
    write_file(m_data / "shared.json", R"({"k":2,"other":"x"})");
    ok(m_store, "reload", {{"rid", rid}});
    EXPECT_EQ(ok(m_store, "entries", {{"rid", rid}}), JsonValue::parse(R"([["k",2],["other","x"]])"));

    // A store whose file went away falls back to its defaults.
    JsonValue const gone = load("gone.json", {{"defaults", {{"d", 1}}}});
    ok(m_store, "set", {{"rid", gone}, {"key", "k"}, {"value", 1}});
    fs::remove(m_data / "gone.json");
    ok(m_store, "reload", {{"rid", gone}});
    EXPECT_EQ(ok(m_store, "entries", {{"rid", gone}}), JsonValue::parse(R"([["d",1]])"));
}

TEST_F(Store, SavingCreatesFoldersAndLeavesNoTemporaryFile)
{
    JsonValue const rid = load("deep/er/store.json");
    for (int i = 0; i < 3; ++i)
        ok(m_store, "set", {{"rid", rid}, {"key", fmt::format("k{}", i)}, {"value", i}});
    ok(m_store, "save", {{"rid", rid}});
    EXPECT_EQ(files_in(m_data / "deep/er"), std::vector<std::string>{"store.json"});
    EXPECT_EQ(JsonValue::parse(read_file(m_data / "deep/er/store.json")), JsonValue::parse(R"({"k0":0,"k1":1,"k2":2})"));
}

// Lowers the largest file this process may write, so that a write fails even for root.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_old_handler = signal(SIGXFSZ, SIG_IGN);
        rlimit const limit{bytes, m_saved.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        signal(SIGXFSZ, m_old_handler);
    }

private:
    rlimit m_saved{};
    sighandler_t m_old_handler;
};

TEST_F(Store, AFailedSaveLeavesTheOldFileWhole)
{
    JsonValue const rid = load("settings.json");
    ok(m_store, "set", {{"rid", rid}, {"key", "k"}, {"value", "old"}});
    std::string const before = read_file(m_data / "settings.json");
    ASSERT_FALSE(before.empty());

    shell::Result<JsonValue> answer;
    {
        FileSizeLimit limit{before.size() + 8};
        answer = call(m_store, "set", {{"rid", rid}, {"key", "k"}, {"value", std::string(4096, 'x')}});
    }
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().text().find("cannot save store settings.json"), std::string::npos)
        << answer.error().text();
    EXPECT_EQ(read_file(m_data / "settings.json"), before);
    EXPECT_EQ(files_in(m_data), std::vector<std::string>{"settings.json"});
}

TEST_F(Store, AFailedSaveIsReportedWhenTheFolderCannotBeMade)
{
    write_file(m_dir / "data", "a file where the data folder should be");
    auto rid = call(m_store, "load", {{"path", "x.json"}, {"autoSave", false}});
    ASSERT_TRUE(rid) << rid.error().text();
    auto saved = call(m_store, "save", {{"rid", *rid}});
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().text().find("cannot save store x.json"), std::string::npos) << saved.error().text();
}

TEST_F(Store, AFailedSaveRollsTheChangeBack)
{
    JsonValue const rid = load("settings.json");
    ok(m_store, "set", {{"rid", rid}, {"key", "k"}, {"value", "old"}});
    std::string const before = read_file(m_data / "settings.json");
    for (JsonValue const& change : {JsonValue{{"command", "set"}, {"key", "k"}},
                                    JsonValue{{"command", "set"}, {"key", "new"}}}) {
        SCOPED_TRACE(change.dump());
        shell::Result<JsonValue> answer;
        {
            FileSizeLimit limit{before.size() + 8};
            answer = call(m_store, change["command"].get<std::string>(),
                          {{"rid", rid}, {"key", change["key"]}, {"value", std::string(4096, 'x')}});
        }
        ASSERT_FALSE(answer);
        EXPECT_TRUE(answer.error().text().starts_with("cannot save store settings.json: "));
        EXPECT_TRUE(answer.error().text().ends_with("; the change was undone")) << answer.error().text();
    }
    EXPECT_EQ(ok(m_store, "entries", {{"rid", rid}}), JsonValue::parse(R"([["k","old"]])"));
    EXPECT_EQ(read_file(m_data / "settings.json"), before);
}

TEST_F(Store, EveryKindOfChangeIsUndoneWhenItsSaveFails)
{
    JsonValue const rid = load("sub/x.json", {{"defaults", {{"d", 1}}}});
    ok(m_store, "set", {{"rid", rid}, {"key", "k"}, {"value", 1}});
    // The store's folder becomes a file: every save fails from now on.
    fs::remove_all(m_data / "sub");
    write_file(m_data / "sub", "in the way");
    for (char const* command : {"delete", "clear", "reset", "set"}) {
        auto answer = call(m_store, command, {{"rid", rid}, {"key", "k"}, {"value", 2}});
        ASSERT_FALSE(answer) << command;
        EXPECT_TRUE(answer.error().text().ends_with("; the change was undone")) << answer.error().text();
        EXPECT_EQ(ok(m_store, "entries", {{"rid", rid}}), JsonValue::parse(R"([["d",1],["k",1]])")) << command;
    }
}

TEST_F(Store, NamesMustFitBesideTheirTemporaryFile)
{
    // The temporary file beside a store is named "." + name + ".tmp-" and six characters.
    std::string const longest(243, 'n');
    JsonValue const rid = load("sub/" + longest);
    ok(m_store, "set", {{"rid", rid}, {"key", "k"}, {"value", 1}});
    EXPECT_TRUE(fs::is_regular_file(m_data / "sub" / longest));

    for (std::string const& path : {std::string(244, 'n'), std::string(255, 'n') + ".json",
                                    std::string(256, 'd') + "/x.json"}) {
        for (char const* command : {"load", "get_store"}) {
            auto answer = call(m_store, command, {{"path", path}});
            ASSERT_FALSE(answer) << command << " " << path.size();
            EXPECT_EQ(answer.error().text(),
                      fmt::format("store path has a name longer than the file system allows: {}", path));
        }
    }
    EXPECT_EQ(files_in(m_data), std::vector<std::string>{"sub"});
}

TEST_F(Store, LoadRemovesItsOwnStaleTemporaryFiles)
{
    fs::create_directories(m_data);
    auto const an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours{1};
    auto make = [&](std::string const& name, bool stale) {
        write_file(m_data / name, "partial");
        if (stale)
            fs::last_write_time(m_data / name, an_hour_ago);
    };
    make(".settings.json.tmp-Ab3xY9", true);     // left by a program killed while saving
    make(".settings.json.tmp-Qr7tZ1", false);    // another instance may be saving right now
    make(".other.json.tmp-Ab3xY9", true);        // another store's
    make(".settings.json.tmp-Ab3xY9z", true);    // not a name the save makes
    make("settings.json.tmp-Ab3xY9", true);      // not hidden: not ours
    load("settings.json");
    EXPECT_EQ(files_in(m_data),
              (std::vector<std::string>{".other.json.tmp-Ab3xY9", ".settings.json.tmp-Ab3xY9z", ".settings.json.tmp-Qr7tZ1",
                                        "settings.json.tmp-Ab3xY9"}));
}

TEST_F(Store, ADeeplyNestedFileIsRefusedWithoutHarm)
{
    fs::create_directories(m_data);
    std::string const deep = std::string(100'000, '[') + std::string(100'000, ']');
    write_file(m_data / "deep.json", R"({"k":)" + deep + "}");
    auto answer = call(m_store, "load", {{"path", "deep.json"}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().text(),
              "store file deep.json cannot be read: JSON nesting exceeds the depth limit of 128 levels");
    // A value as deep as a page may store loads.
    std::string const at_limit = std::string(127, '[') + std::string(127, ']');
    write_file(m_data / "ok.json", R"({"k":)" + at_limit + "}");
    JsonValue const rid = load("ok.json");
    EXPECT_EQ(ok(m_store, "keys", {{"rid", rid}}), JsonValue::parse(R"(["k"])"));
}

struct EscapeCase {
    char const* name;
    char const* path;
    char const* error;
};

class StorePathRefused : public Store, public testing::WithParamInterface<EscapeCase> {};

TEST_P(StorePathRefused, OnLoadAndLookUp)
{
    for (char const* command : {"load", "get_store"}) {
        auto answer = call(m_store, command, {{"path", GetParam().path}});
        ASSERT_FALSE(answer) << command;
        EXPECT_EQ(answer.error().text(), GetParam().error) << command;
    }
    EXPECT_FALSE(fs::exists(m_data));
}

INSTANTIATE_TEST_SUITE_P(
    Table, StorePathRefused,
    testing::Values(
        EscapeCase{"parent", "../x.json", "store path must stay inside the data folder: ../x.json"},
        EscapeCase{"parent_inside", "a/../../x.json", "store path must stay inside the data folder: a/../../x.json"},
        EscapeCase{"parent_that_stays_inside", "a/../x.json",
                   "store path must stay inside the data folder: a/../x.json"},
        EscapeCase{"absolute", "/etc/passwd", "store path must be relative to the data folder: /etc/passwd"},
        EscapeCase{"empty", "", "store path is empty"},
        EscapeCase{"the_folder_itself", ".", "store path must name a file: ."},
        EscapeCase{"a_folder", "sub/", "store path must name a file: sub/"}),
    [](auto const& info) { return std::string{info.param.name}; });

TEST_F(Store, LinksOutOfTheFolderAreRefused)
{
    test_support::TempDir outside{"zorvel-outside"};
    write_file(outside / "secret.json", R"({"secret":1})");
    fs::create_directories(m_data);
    fs::create_directory_symlink(outside.path(), m_data / "linked");
    fs::create_symlink(outside / "secret.json", m_data / "secret.json");
    fs::create_symlink(outside / "not-yet.json", m_data / "dangling.json");

    for (char const* path : {"linked/secret.json", "linked/new.json", "secret.json"}) {
        auto answer = call(m_store, "load", {{"path", path}});
        ASSERT_FALSE(answer) << path;
        EXPECT_EQ(answer.error().text(), fmt::format("store path must stay inside the data folder: {}", path));
    }
    // A link to a file not there yet is replaced by the store's own file, never written through.
    JsonValue const dangling = load("dangling.json");
    ok(m_store, "set", {{"rid", dangling}, {"key", "k"}, {"value", 1}});
    EXPECT_FALSE(fs::is_symlink(m_data / "dangling.json"));
    EXPECT_EQ(files_in(outside.path()), std::vector<std::string>{"secret.json"});
    EXPECT_EQ(read_file(outside / "secret.json"), R"({"secret":1})");

    // A link that stays inside the folder is fine.
    fs::create_directories(m_data / "real");
    fs::create_directory_symlink(m_data / "real", m_data / "alias");
    JsonValue const rid = load("alias/in.json");
    ok(m_store, "set", {{"rid", rid}, {"key", "k"}, {"value", 1}});
    EXPECT_TRUE(fs::exists(m_data / "real/in.json"));
}

TEST_F(Store, ACorruptFileIsAnErrorAndIsKept)
{
    struct Corrupt {
        char const* file;
        char const* content;
        char const* error;
    } const cases[] = {
        {"text.json", "not json at all", "store file text.json is not valid JSON"},
        {"truncated.json", R"({"a": [1, 2)", "store file truncated.json is not valid JSON"},
        {"array.json", "[1,2]", "store file array.json does not hold a JSON object"},
        {"number.json", "42", "store file number.json does not hold a JSON object"},
        {"empty.json", "", "store file empty.json is not valid JSON"},
    };
    for (auto const& c : cases) {
        write_file(m_data / c.file, c.content);
        auto answer = call(m_store, "load", {{"path", c.file}, {"defaults", {{"a", 1}}}});
        ASSERT_FALSE(answer) << c.file;
        EXPECT_EQ(answer.error().text(), c.error);
        EXPECT_EQ(read_file(m_data / c.file), c.content);
        EXPECT_TRUE(ok(m_store, "get_store", {{"path", c.file}}).is_null());
    }

    // A file that goes bad under an open store: reload fails and the values in memory stay.
    JsonValue const rid = load("later.json");
    ok(m_store, "set", {{"rid", rid}, {"key", "k"}, {"value", 1}});
    write_file(m_data / "later.json", "{oops");
    auto reloaded = call(m_store, "reload", {{"rid", rid}});
    ASSERT_FALSE(reloaded);
    EXPECT_EQ(reloaded.error().text(), "store file later.json is not valid JSON");
    EXPECT_EQ(ok(m_store, "get", {{"rid", rid}, {"key", "k"}}), JsonValue::parse("[1,true]"));

    fs::create_directories(m_data / "folder.json");
    auto folder = call(m_store, "load", {{"path", "folder.json"}});
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().text(), "store folder.json is not a file");
}

TEST_F(Store, UnknownCommandsAreNotAnswered)
{
    EXPECT_FALSE(m_store.invoke("drop", JsonValue::object(), {}));
    EXPECT_FALSE(m_store.invoke("", JsonValue::object(), {}));
    EXPECT_FALSE(m_store.invoke("close", {{"rid", 1}}, {}));
}

TEST_F(Store, WrongArgumentsAreErrors)
{
    JsonValue const rid = load("a.json");
    struct Wrong {
        char const* command;
        JsonValue args;
        char const* error;
    } const cases[] = {
        {"load", JsonValue{}, "invalid args: missing string `path`"},
        {"load", {{"path", 5}}, "invalid args: missing string `path`"},
        {"load", {{"path", "b.json"}, {"autoSave", "yes"}}, "invalid args: `autoSave` must be a boolean or a number of milliseconds"},
        {"load", {{"path", "b.json"}, {"defaults", {1, 2}}}, "invalid args: `defaults` must be an object"},
        {"get_store", {{"path", nullptr}}, "invalid args: missing string `path`"},
        {"set", {{"rid", "1"}, {"key", "k"}, {"value", 1}}, "invalid args: missing number `rid`"},
        {"set", {{"rid", -1}, {"key", "k"}, {"value", 1}}, "invalid args: missing number `rid`"},
        {"set", {{"rid", rid}, {"key", 3}, {"value", 1}}, "invalid args: missing string `key`"},
        {"get", {{"rid", rid}}, "invalid args: missing string `key`"},
        {"get", {{"rid", 999}, {"key", "k"}}, "no store is open under resource id 999"},
        {"length", JsonValue::array({1}), "invalid args: missing number `rid`"},
        {"save", JsonValue::object(), "invalid args: missing number `rid`"},
    };
    for (auto const& c : cases) {
        auto answer = call(m_store, c.command, c.args);
        ASSERT_FALSE(answer) << c.command << " " << c.args.dump();
        EXPECT_EQ(answer.error().text(), c.error) << c.command << " " << c.args.dump();
    }
    EXPECT_FALSE(fs::exists(m_data / "b.json"));
    EXPECT_TRUE(ok(m_store, "get_store", {{"path", "b.json"}}).is_null());
}

TEST(StoreFolder, IsTheProgramsFolderInTheUserDataFolder)
{
    auto state = std::make_shared<shell::AppState>();
    auto context = std::make_shared<shell::AppContext>();
    context->config.identifier = "app.zorvel.test";
    state->context = context;
    shell::StorePlugin store;
    ASSERT_TRUE(store.initialize(shell::ApplicationHandle{state}, JsonValue{}));
    EXPECT_EQ(store.data_dir(), fs::path{g_get_user_data_dir()} / "app.zorvel.test");

    test_support::TempDir dir;
    shell::StorePlugin given{dir.path()};
    ASSERT_TRUE(given.initialize(shell::ApplicationHandle{state}, JsonValue{}));
    EXPECT_EQ(given.data_dir(), dir.path());
}

class Resources : public testing::Test {
protected:
    Resources()
    {
        m_state->plugins.push_back(std::make_unique<shell::StorePlugin>(m_dir / "data"));
        m_state->plugins.push_back(std::make_unique<shell::ResourcesPlugin>());
        for (auto const& plugin : m_state->plugins)
            EXPECT_TRUE(plugin->initialize(m_app, JsonValue{}));
    }
    // The resources module holds the application handle, which holds the plugins.
    ~Resources() override { m_state->plugins.clear(); }
    shell::Plugin& store() { return *m_state->plugins[0]; }
    shell::Plugin& resources() { return *m_state->plugins[1]; }

    test_support::TempDir m_dir{"zorvel-resources"};
    std::shared_ptr<shell::AppState> m_state = std::make_shared<shell::AppState>();
    shell::ApplicationHandle m_app{m_state};
};

TEST_F(Resources, CloseForgetsTheStore)
{
    JsonValue const rid = ok(store(), "load", {{"path", "s.json"}});
    JsonValue const other = ok(store(), "load", {{"path", "t.json"}});
    ok(store(), "set", {{"rid", rid}, {"key", "k"}, {"value", 1}});

    EXPECT_TRUE(ok(resources(), "close", {{"rid", rid}}).is_null());
    EXPECT_TRUE(ok(store(), "get_store", {{"path", "s.json"}}).is_null());
    auto after = call(store(), "get", {{"rid", rid}, {"key", "k"}});
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().text(), fmt::format("no store is open under resource id {}", rid.get<std::uint64_t>()));
    EXPECT_EQ(ok(store(), "get_store", {{"path", "t.json"}}), other);

    auto twice = call(resources(), "close", {{"rid", rid}});
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().text(), fmt::format("no store is open under resource id {}", rid.get<std::uint64_t>()));

    // Loading again opens it afresh, with what was saved.
    JsonValue const reopened = ok(store(), "load", {{"path", "s.json"}});
    EXPECT_NE(reopened, rid);
    EXPECT_EQ(ok(store(), "get", {{"rid", reopened}, {"key", "k"}}), JsonValue::parse("[1,true]"));
}

TEST_F(Resources, ArgumentsAndCommandsAreChecked)
{
    auto wrong = call(resources(), "close", {{"rid", "1"}});
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().text(), "invalid args: missing number `rid`");
    EXPECT_FALSE(resources().invoke("open", {{"rid", 1}}, {}));
}

TEST(ResourcesWithoutStore, CloseFails)
{
    auto state = std::make_shared<shell::AppState>();
    shell::ResourcesPlugin resources;
    ASSERT_TRUE(resources.initialize(shell::ApplicationHandle{state}, JsonValue{}));
    auto answer = call(resources, "close", {{"rid", 1}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().text(), "no resource under id 1");
}

}  // namespace
