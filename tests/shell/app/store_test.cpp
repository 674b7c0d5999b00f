// The key-value store: commands, files on disk, confinement to the data folder, its limits, two
// instances on one folder, the worker that runs the commands, and closing stores through the resources
// module.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fmt/format.h>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/app/data_folder.hpp"
#include "shell/app/resources_plugin.hpp"
#include "shell/app/store_file.hpp"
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

shell::Result<JsonValue> call(shell::StoreKeeper& keeper, std::string_view command, JsonValue const& args)
{
    auto answer = keeper.run(command, args);
    if (!answer)
        return shell::fail(fmt::format("no command {}", command));
    return *answer;
}

// Work posted to "the main thread", which is the test's thread: it runs what was posted when it waits.
class PostedWork {
public:
    shell::StorePlugin::Poster poster()
    {
        return [this](std::move_only_function<void()> work) {
            std::lock_guard lock{m_mutex};
            m_work.push_back(std::move(work));
            m_posted.notify_all();
        };
    }
    // Runs posted work as it comes until `done` holds.
    void run_until(std::function<bool()> const& done)
    {
        while (!done()) {
            std::move_only_function<void()> work;
            {
                std::unique_lock lock{m_mutex};
                m_posted.wait(lock, [&] { return !m_work.empty(); });
                work = std::move(m_work.front());
                m_work.pop_front();
            }
            work();
        }
    }
    std::size_t waiting()
    {
        std::lock_guard lock{m_mutex};
        return m_work.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::move_only_function<void()>> m_work;
};

// Submits a command to the plugin and runs posted work until its answer comes.
shell::Result<JsonValue> call(shell::StorePlugin& plugin, PostedWork& main, std::string_view command, JsonValue args)
{
    std::optional<shell::Result<JsonValue>> answer;
    if (!plugin.submit(command, std::move(args), [&](shell::Result<JsonValue> result) { answer = std::move(result); }))
        return shell::fail(fmt::format("no command {}", command));
    main.run_until([&] { return answer.has_value(); });
    return std::move(*answer);
}

// Calls a command that must succeed.
JsonValue succeeded(shell::Result<JsonValue> answer, std::string_view command, JsonValue const& args)
{
    EXPECT_TRUE(answer) << command << " " << args.dump() << ": " << (answer ? "" : answer.error().text());
    return answer ? *answer : JsonValue{};
}
JsonValue ok(shell::Plugin& plugin, std::string_view command, JsonValue const& args)
{
    return succeeded(call(plugin, command, args), command, args);
}
JsonValue ok(shell::StoreKeeper& keeper, std::string_view command, JsonValue const& args)
{
    return succeeded(call(keeper, command, args), command, args);
}
JsonValue ok(shell::StorePlugin& plugin, PostedWork& main, std::string_view command, JsonValue const& args)
{
    return succeeded(call(plugin, main, command, args), command, args);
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
    shell::StoreKeeper m_store{m_data};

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

    shell::StoreKeeper restarted{m_data};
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
    shell::StoreKeeper restarted{m_data};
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
    // Compact: the file's size is what the values count toward the size limit.
    EXPECT_EQ(read_file(m_data / "deep/er/store.json"), "{\"k0\":0,\"k1\":1,\"k2\":2}\n");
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
    EXPECT_EQ(files_in(m_data), (std::vector<std::string>{".store-lock", "settings.json"}));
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
    for (JsonValue const& change :
         {JsonValue{{"command", "set"}, {"key", "k"}}, JsonValue{{"command", "set"}, {"key", "new"}}}) {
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

    for (std::string const& path :
         {std::string(244, 'n'), std::string(255, 'n') + ".json", std::string(256, 'd') + "/x.json"}) {
        for (char const* command : {"load", "get_store"}) {
            auto answer = call(m_store, command, {{"path", path}});
            ASSERT_FALSE(answer) << command << " " << path.size();
            EXPECT_EQ(answer.error().text(),
                      fmt::format("store path has a name longer than the file system allows: {}", path));
        }
    }
    EXPECT_EQ(files_in(m_data), (std::vector<std::string>{".store-lock", "sub"}));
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
    make(".settings.json.tmp-Ab3xY9", true);   // left by a program killed while saving
    make(".settings.json.tmp-Qr7tZ1", false);  // another instance may be saving right now
    make(".other.json.tmp-Ab3xY9", true);      // another store's
    make(".settings.json.tmp-Ab3xY9z", true);  // not a name the save makes
    make("settings.json.tmp-Ab3xY9", true);    // not hidden: not ours
    load("settings.json");
    EXPECT_EQ(files_in(m_data),
              (std::vector<std::string>{".other.json.tmp-Ab3xY9", ".settings.json.tmp-Ab3xY9z",
                                        ".settings.json.tmp-Qr7tZ1", ".store-lock", "settings.json.tmp-Ab3xY9"}));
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
        EscapeCase{"a_folder", "sub/", "store path must name a file: sub/"},
        EscapeCase{"in_the_webview_folder", "webview/x.json",
                   "store path names the program's own data: webview/x.json"},
        EscapeCase{"the_webview_folder", "./webview", "store path names the program's own data: ./webview"},
        EscapeCase{"the_lock", ".store-lock", "store path names the program's own data: .store-lock"}),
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

    // Nor may a link lead into the program's own files.
    fs::create_directories(m_data / "webview");
    fs::create_directory_symlink(m_data / "webview", m_data / "engine");
    auto into_webview = call(m_store, "load", {{"path", "engine/x.json"}});
    ASSERT_FALSE(into_webview);
    EXPECT_EQ(into_webview.error().text(), "store path names the program's own data: engine/x.json");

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

TEST_F(Store, AChangePastTheSizeLimitIsRefusedAndTheStoreStaysAsItWas)
{
    // Two values of nearly the largest size the bridge carries fit; a third does not.
    std::string const big(3'900'000, 'x');
    for (bool const auto_save : {true, false}) {
        std::string const name = auto_save ? "auto.json" : "manual.json";
        SCOPED_TRACE(name);
        JsonValue const rid = load(name, {{"autoSave", auto_save}});
        ok(m_store, "set", {{"rid", rid}, {"key", "a"}, {"value", big}});
        ok(m_store, "set", {{"rid", rid}, {"key", "b"}, {"value", big}});
        ok(m_store, "save", {{"rid", rid}});
        std::string const before = read_file(m_data / name);
        EXPECT_LE(before.size(), shell::MAX_STORE_FILE_BYTES);

        auto refused = call(m_store, "set", {{"rid", rid}, {"key", "c"}, {"value", big}});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().text(),
                  fmt::format("store {} would exceed the store size limit of 8 MiB; the change was undone", name));
        // Growing a value that is there already counts as much.
        auto grown = call(m_store, "set", {{"rid", rid}, {"key", "a"}, {"value", big + big}});
        ASSERT_FALSE(grown);
        EXPECT_EQ(ok(m_store, "keys", {{"rid", rid}}), JsonValue::parse(R"(["a","b"])"));
        EXPECT_EQ(ok(m_store, "get", {{"rid", rid}, {"key", "a"}}), JsonValue::array({big, true}));
        ok(m_store, "save", {{"rid", rid}});
        EXPECT_EQ(read_file(m_data / name), before);
        // What is within the limit still goes.
        EXPECT_EQ(ok(m_store, "delete", {{"rid", rid}, {"key", "b"}}), true);
        ok(m_store, "set", {{"rid", rid}, {"key", "c"}, {"value", big}});
    }
}

TEST_F(Store, AFileOverTheSizeLimitIsRefusedWithoutBeingRead)
{
    fs::create_directories(m_data);
    // {"k":"…"} and a line feed: 9 bytes around the text.
    std::string const at_limit = R"({"k":")" + std::string(shell::MAX_STORE_FILE_BYTES - 9, 'x') + "\"}\n";
    ASSERT_EQ(at_limit.size(), shell::MAX_STORE_FILE_BYTES);
    write_file(m_data / "full.json", at_limit);
    JsonValue const rid = load("full.json");
    EXPECT_EQ(ok(m_store, "keys", {{"rid", rid}}), JsonValue::parse(R"(["k"])"));

    std::string const over = R"({"k":")" + std::string(shell::MAX_STORE_FILE_BYTES - 8, 'x') + "\"}\n";
    write_file(m_data / "over.json", over);
    // A sparse file of 64 GiB: reading it whole would never end.
    write_file(m_data / "huge.json", "");
    fs::resize_file(m_data / "huge.json", std::uintmax_t{64} << 30);
    for (char const* name : {"over.json", "huge.json"}) {
        auto refused = call(m_store, "load", {{"path", name}});
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error().text(), fmt::format("store file {} exceeds the store size limit of 8 MiB", name));
    }
    EXPECT_EQ(read_file(m_data / "over.json"), over);
    EXPECT_EQ(fs::file_size(m_data / "huge.json"), std::uintmax_t{64} << 30);

    // A file that outgrows the limit under an open store: reload fails and the values stay.
    write_file(m_data / "full.json", over);
    auto reloaded = call(m_store, "reload", {{"rid", rid}});
    ASSERT_FALSE(reloaded);
    EXPECT_EQ(reloaded.error().text(), "store file full.json exceeds the store size limit of 8 MiB");
    EXPECT_EQ(ok(m_store, "length", {{"rid", rid}}), 1);
}

TEST_F(Store, TwoInstancesKeepEachOthersKeys)
{
    shell::StoreKeeper first{m_data};
    shell::StoreKeeper second{m_data};
    JsonValue const one = ok(first, "load", {{"path", "shared.json"}});
    ok(first, "set", {{"rid", one}, {"key", "a"}, {"value", 1}});
    JsonValue const two = ok(second, "load", {{"path", "shared.json"}});
    ok(second, "set", {{"rid", two}, {"key", "b"}, {"value", 2}});
    ok(first, "set", {{"rid", one}, {"key", "c"}, {"value", 3}});
    EXPECT_EQ(JsonValue::parse(read_file(m_data / "shared.json")), JsonValue::parse(R"({"a":1,"b":2,"c":3})"));
    // A save brings in what the other instance saved.
    EXPECT_EQ(ok(first, "keys", {{"rid", one}}), JsonValue::parse(R"(["a","b","c"])"));

    // A key one instance deletes stays deleted when the other saves.
    EXPECT_EQ(ok(second, "delete", {{"rid", two}, {"key", "a"}}), true);
    ok(first, "set", {{"rid", one}, {"key", "c"}, {"value", 30}});
    EXPECT_EQ(JsonValue::parse(read_file(m_data / "shared.json")), JsonValue::parse(R"({"b":2,"c":30})"));

    // Without auto-save, every change since the last save goes over what the file holds at the save.
    shell::StoreKeeper third{m_data};
    JsonValue const manual = ok(third, "load", {{"path", "shared.json"}, {"autoSave", false}});
    ok(third, "set", {{"rid", manual}, {"key", "b"}, {"value", 20}});
    ok(third, "set", {{"rid", manual}, {"key", "e"}, {"value", 5}});
    ok(third, "delete", {{"rid", manual}, {"key", "e"}});
    ok(third, "set", {{"rid", manual}, {"key", "f"}, {"value", 6}});
    ok(first, "set", {{"rid", one}, {"key", "d"}, {"value", 4}});
    ok(third, "save", {{"rid", manual}});
    EXPECT_EQ(JsonValue::parse(read_file(m_data / "shared.json")), JsonValue::parse(R"({"b":20,"c":30,"d":4,"f":6})"));

    // Clearing is a change of the whole store: it empties the file.
    ok(second, "clear", {{"rid", two}});
    EXPECT_EQ(JsonValue::parse(read_file(m_data / "shared.json")), JsonValue::object());
}

TEST_F(Store, OpenStoresAreCapped)
{
    std::vector<JsonValue> open;
    for (std::size_t i = 0; i < shell::MAX_OPEN_STORES; ++i)
        open.push_back(load(fmt::format("s{}.json", i)));
    auto refused = call(m_store, "load", {{"path", "one-more.json"}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(
        refused.error().text(),
        fmt::format("too many open stores (the limit is {}): close one to load one-more.json", shell::MAX_OPEN_STORES));
    // One open already is still found.
    EXPECT_EQ(load("s0.json"), open[0]);
    ASSERT_TRUE(m_store.close(open[3].get<shell::StoreKeeper::ResourceId>()));
    JsonValue const more = load("one-more.json");
    EXPECT_EQ(ok(m_store, "get_store", {{"path", "one-more.json"}}), more);
    EXPECT_TRUE(ok(m_store, "get_store", {{"path", "s3.json"}}).is_null());
}

TEST(StoreWorker, CommandsRunOffTheCallersThreadInTheirOrder)
{
    test_support::TempDir dir{"zorvel-store-worker"};
    fs::path const data = dir / "data";
    fs::create_directories(data);
    // A store at the size limit, to load while another instance holds the lock.
    write_file(data / "full.json", R"({"k":")" + std::string(shell::MAX_STORE_FILE_BYTES - 9, 'x') + "\"}\n");
    PostedWork main;
    shell::StorePlugin plugin{data};
    plugin.set_poster(main.poster());

    shell::UniqueFd lock{::open((data / ".store-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)};
    ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
    std::vector<std::string> answers;
    auto record = [&](std::string what) {
        return [&answers, what = std::move(what)](shell::Result<JsonValue> result) {
            answers.push_back(what + " " + (result ? result->dump() : result.error().text()));
        };
    };
    ASSERT_TRUE(plugin.submit("load", {{"path", "full.json"}}, record("load")));
    ASSERT_TRUE(plugin.submit("load", {{"path", "s.json"}}, record("load")));
    ASSERT_TRUE(
        plugin.submit("set", {{"rid", 2}, {"key", "k"}, {"value", std::string(3'900'000, 'y')}}, record("set")));
    ASSERT_TRUE(plugin.submit("set", {{"rid", 2}, {"key", "k"}, {"value", 2}}, record("set")));
    ASSERT_TRUE(plugin.submit("get", {{"rid", 2}, {"key", "k"}}, record("get")));
    ASSERT_TRUE(plugin.submit("length", {{"rid", 1}}, record("length")));
    EXPECT_FALSE(plugin.submit("drop", JsonValue::object(), record("drop")));
    // Every call came back at once, while the worker waits for the lock: nothing is answered yet.
    EXPECT_EQ(main.waiting(), 0u);
    EXPECT_TRUE(answers.empty());

    ASSERT_EQ(::flock(lock.get(), LOCK_UN), 0);
    main.run_until([&] { return answers.size() == 6; });
    EXPECT_EQ(answers,
              (std::vector<std::string>{"load 1", "load 2", "set null", "set null", "get [2,true]", "length 1"}));
}

// The program ends without answering the page: what the page changed is on disk all the same.
TEST(StoreWorker, QueuedChangesAreSavedBeforeTheProgramEnds)
{
    test_support::TempDir dir{"zorvel-store-exit"};
    fs::path const data = dir / "data";
    fs::create_directories(data);
    PostedWork main;
    shell::StorePlugin plugin{data};
    plugin.set_poster(main.poster());
    shell::UniqueFd lock{::open((data / ".store-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)};
    ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
    auto ignore = [](shell::Result<JsonValue>) {};
    ASSERT_TRUE(plugin.submit("load", {{"path", "s.json"}}, ignore));
    ASSERT_TRUE(plugin.submit("set", {{"rid", 1}, {"key", "k"}, {"value", "kept"}}, ignore));

    // Another instance holds the lock past the wait: the exit goes on without the save.
    plugin.finish_before_exit(std::chrono::milliseconds{50});
    EXPECT_FALSE(fs::exists(data / "s.json"));

    std::jthread let_go{[&] { ::flock(lock.get(), LOCK_UN); }};
    plugin.finish_before_exit(std::chrono::minutes{1});
    EXPECT_EQ(read_file(data / "s.json"), "{\"k\":\"kept\"}\n");
}

TEST(WebviewData, MovesOnceIntoAFolderOfItsOwn)
{
    test_support::TempDir dir{"zorvel-webview-data"};
    fs::path const data = dir / "data";
    // What the webview kept beside the stores.
    fs::create_directories(data / "localstorage");
    write_file(data / "localstorage/page.localstorage", "local");
    fs::create_directories(data / "databases/indexeddb");
    write_file(data / "settings.json", "{}");
    write_file(data / "storage", "{}");  // a store under one of the webview's names, but a file
    fs::create_directories(data / "sub");
    write_file(data / "sub/x.json", "{}");

    shell::move_webview_data(data);
    EXPECT_EQ(files_in(data), (std::vector<std::string>{"settings.json", "storage", "sub", "webview"}));
    EXPECT_EQ(files_in(data / "webview"), (std::vector<std::string>{"databases", "localstorage"}));
    EXPECT_EQ(read_file(data / "webview/localstorage/page.localstorage"), "local");
    EXPECT_TRUE(fs::is_directory(data / "webview/databases/indexeddb"));

    // Once the folder is there, nothing moves again.
    fs::create_directories(data / "localstorage");
    shell::move_webview_data(data);
    EXPECT_TRUE(fs::is_directory(data / "localstorage"));
    // Without a data folder nothing is made.
    shell::move_webview_data(dir / "none");
    EXPECT_FALSE(fs::exists(dir / "none"));
}

TEST_F(Store, UnknownCommandsAreNotAnswered)
{
    EXPECT_FALSE(m_store.run("drop", JsonValue::object()));
    EXPECT_FALSE(m_store.run("", JsonValue::object()));
    EXPECT_FALSE(m_store.run("close", {{"rid", 1}}));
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
        {"load",
         {{"path", "b.json"}, {"autoSave", "yes"}},
         "invalid args: `autoSave` must be a boolean or a number of milliseconds"},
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
        m_state->post_to_main = m_main.poster();
        m_state->plugins.push_back(std::make_unique<shell::StorePlugin>(m_dir / "data"));
        m_state->plugins.push_back(std::make_unique<shell::ResourcesPlugin>());
        for (auto const& plugin : m_state->plugins)
            EXPECT_TRUE(plugin->initialize(m_app, JsonValue{}));
    }
    // The resources module holds the application handle, which holds the plugins.
    ~Resources() override { m_state->plugins.clear(); }
    shell::StorePlugin& store() { return static_cast<shell::StorePlugin&>(*m_state->plugins[0]); }
    shell::Plugin& resources() { return *m_state->plugins[1]; }

    test_support::TempDir m_dir{"zorvel-resources"};
    PostedWork m_main;
    std::shared_ptr<shell::AppState> m_state = std::make_shared<shell::AppState>();
    shell::ApplicationHandle m_app{m_state};
};

TEST_F(Resources, CloseForgetsTheStore)
{
    JsonValue const rid = ok(store(), m_main, "load", {{"path", "s.json"}});
    JsonValue const other = ok(store(), m_main, "load", {{"path", "t.json"}});
    ok(store(), m_main, "set", {{"rid", rid}, {"key", "k"}, {"value", 1}});

    EXPECT_TRUE(ok(resources(), "close", {{"rid", rid}}).is_null());
    EXPECT_TRUE(ok(store(), m_main, "get_store", {{"path", "s.json"}}).is_null());
    auto after = call(store(), m_main, "get", {{"rid", rid}, {"key", "k"}});
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().text(), fmt::format("no store is open under resource id {}", rid.get<std::uint64_t>()));
    EXPECT_EQ(ok(store(), m_main, "get_store", {{"path", "t.json"}}), other);

    auto twice = call(resources(), "close", {{"rid", rid}});
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().text(), fmt::format("no store is open under resource id {}", rid.get<std::uint64_t>()));

    // Loading again opens it afresh, with what was saved.
    JsonValue const reopened = ok(store(), m_main, "load", {{"path", "s.json"}});
    EXPECT_NE(reopened, rid);
    EXPECT_EQ(ok(store(), m_main, "get", {{"rid", reopened}, {"key", "k"}}), JsonValue::parse("[1,true]"));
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
