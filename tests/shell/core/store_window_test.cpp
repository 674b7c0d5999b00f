// The key-value store as pages use it in a real window: values kept across a restart of the program,
// store names that try to leave the program's data folder, the store size limit, and the window's
// answers while a large store is loaded and set.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "shell/app/store_file.hpp"
#include "shell/base/file_io.hpp"
#include "shell/base/json.hpp"
#include "support/program_window.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::PageServer;
using test_support::ProgramWindow;
using test_support::TempDir;

// The data folder of the test build (service domain "zorvel.test") under XDG_DATA_HOME.
constexpr char DATA_FOLDER[] = "test.zorvel.chat";

std::string page(std::string const& script)
{
    return test_support::report_page("function failure(e) { return {error: e.message, isError: e instanceof Error}; }\n"
                                     "(async () => {\n" +
                                     script + "\n})().catch(e => report('uncaught', failure(e)));");
}

// Each run gets its own page server and process; only the data folder carries over.
class Store : public testing::Test {
protected:
    ProgramWindow start() const
    {
        return ProgramWindow{"zorvel_test_window", {}, {{"XDG_DATA_HOME", m_data_home.path().string()}}};
    }
    fs::path data_folder() const { return m_data_home / DATA_FOLDER; }

    TempDir m_data_home{"zorvel-store-data"};
};

TEST_F(Store, SavedValueSurvivesARestart)
{
    {
        PageServer server{{{"index.html", page("const s = await window.zorvel.store.load('settings.json');\n"
                                               "report('before', {theme: (await s.get('theme')) ?? null});\n"
                                               "await s.set('theme', 'dark');\n"
                                               "await s.save();\n"
                                               "report('saved', true);")}}};
        ProgramWindow program = start();
        EXPECT_EQ(server.wait_for_report("before"), R"({"theme":null})");
        ASSERT_EQ(server.wait_for_report("saved"), "true") << server.wait_for_report("uncaught", {}).value_or("");
        program.stop();
    }

    // The store is a JSON file in the program's own data folder.
    fs::path const file = data_folder() / "settings.json";
    ASSERT_TRUE(fs::is_regular_file(file)) << file;
    auto const on_disk = shell::JsonValue::parse(test_support::read_file(file), nullptr, false);
    EXPECT_EQ(on_disk, (shell::JsonValue{{"theme", "dark"}})) << test_support::read_file(file);

    PageServer server{{{"index.html", page("const s = await window.zorvel.store.load('settings.json');\n"
                                           "report('theme', await s.get('theme'));\n"
                                           "report('keys', await s.keys());")}}};
    ProgramWindow program = start();
    EXPECT_EQ(server.wait_for_report("theme"), R"("dark")") << server.wait_for_report("uncaught", {}).value_or("");
    EXPECT_EQ(server.wait_for_report("keys"), R"(["theme"])");
}

TEST_F(Store, TheDeepestValueAPageMayStoreLoadsAfterARestart)
{
    // The arguments object is the first level; the value can have all the others.
    std::string const nested =
        "function nested(depth) { let v = []; for (let i = 1; i < depth; i++) v = [v]; return v; }\n"
        "function depth(v) { let d = 0; while (Array.isArray(v)) { d += 1; v = v[0]; } return d; }\n";
    {
        PageServer server{
            {{"index.html", page(nested + "const s = await window.zorvel.store.load('deep.json');\n"
                                          "await s.set('deep', nested(127));\n"
                                          "try { await s.set('deeper', nested(128)); report('deeper', 'kept'); }\n"
                                          "catch (e) { report('deeper', failure(e)); }\n"
                                          "report('saved', await s.keys());")}}};
        ProgramWindow program = start();
        EXPECT_EQ(server.wait_for_report("deeper"),
                  R"({"error":"command arguments exceed the bridge's nesting limit of 128 levels","isError":true})")
            << server.wait_for_report("uncaught", {}).value_or("");
        ASSERT_EQ(server.wait_for_report("saved"), R"(["deep"])")
            << server.wait_for_report("uncaught", {}).value_or("");
        program.stop();
    }
    PageServer server{{{"index.html", page(nested + "const s = await window.zorvel.store.load('deep.json');\n"
                                                    "report('depth', depth(await s.get('deep')));")}}};
    ProgramWindow program = start();
    EXPECT_EQ(server.wait_for_report("depth"), "127") << server.wait_for_report("uncaught", {}).value_or("");
}

TEST_F(Store, NamesThatLeaveTheDataFolderAreRefused)
{
    // A link inside the data folder that leads out of it: its name looks harmless.
    TempDir outside{"zorvel-store-outside"};
    fs::create_directories(data_folder());
    fs::create_directory_symlink(outside.path(), data_folder() / "link");

    struct Case {
        char const* key;
        std::string path;
    };
    std::vector<Case> const cases{
        {"parent", "../x.json"},
        {"nested_parent", "sub/../../x.json"},
        {"absolute", (outside / "x.json").string()},
        {"through_link", "link/x.json"},
    };
    std::string script;
    for (auto const& c : cases)
        script +=
            fmt::format("try {{ const s = await window.zorvel.store.load({0}); await s.set('k', 1); "
                        "await s.save(); report('{1}', 'accepted'); }} catch (e) {{ report('{1}', failure(e)); }}\n",
                        shell::JsonValue(c.path).dump(), c.key);
    script += "report('done', true);";
    PageServer server{{{"index.html", page(script)}}};
    ProgramWindow program = start();
    ASSERT_EQ(server.wait_for_report("done"), "true") << server.wait_for_report("uncaught", {}).value_or("");

    for (auto const& c : cases) {
        SCOPED_TRACE(c.key);
        auto const answer = server.wait_for_report(c.key);
        ASSERT_TRUE(answer);
        auto const reply = shell::JsonValue::parse(*answer, nullptr, false);
        ASSERT_TRUE(reply.is_object()) << *answer;
        EXPECT_EQ(reply.value("isError", false), true) << *answer;
        EXPECT_NE(reply.value("error", std::string{}).find(c.path), std::string::npos) << *answer;
    }
    // Nothing was written anywhere outside the folder.
    EXPECT_FALSE(fs::exists(m_data_home / "x.json"));
    EXPECT_FALSE(fs::exists(outside / "x.json"));
    EXPECT_TRUE(fs::is_empty(outside.path()));
}

// A page's value as the issue's: an array of 1.3 million empty arrays, 3.9 MB of text.
constexpr char EMPTY_ARRAYS[] = "const emptyArrays = () => Array.from({length: 1300000}, () => []);\n";

TEST_F(Store, ASetAndALoadPastTheSizeLimitAreRefused)
{
    fs::create_directories(data_folder());
    std::string const over = R"({"k":")" + std::string(shell::MAX_STORE_FILE_BYTES - 8, 'x') + "\"}\n";
    test_support::write_file(data_folder() / "over.json", over);
    PageServer server{
        {{"index.html", page(std::string{EMPTY_ARRAYS} +
                             "const s = await window.zorvel.store.load('big.json');\n"
                             "await s.set('a', emptyArrays());\n"
                             "await s.set('b', emptyArrays());\n"
                             "try { await s.set('c', emptyArrays()); report('third', 'kept'); }\n"
                             "catch (e) { report('third', failure(e)); }\n"
                             "report('keys', await s.keys());\n"
                             "try { await window.zorvel.store.load('over.json'); report('over', 'loaded'); }\n"
                             "catch (e) { report('over', failure(e)); }")}}};
    ProgramWindow program = start();
    EXPECT_EQ(
        server.wait_for_report("third"),
        R"({"error":"store big.json would exceed the store size limit of 8 MiB; the change was undone","isError":true})")
        << server.wait_for_report("uncaught", {}).value_or("");
    EXPECT_EQ(server.wait_for_report("keys"), R"(["a","b"])");
    EXPECT_EQ(server.wait_for_report("over"),
              R"({"error":"store file over.json exceeds the store size limit of 8 MiB","isError":true})");
    program.stop();

    EXPECT_LE(fs::file_size(data_folder() / "big.json"), shell::MAX_STORE_FILE_BYTES);
    EXPECT_EQ(test_support::read_file(data_folder() / "over.json"), over);
}

TEST_F(Store, TheWindowAnswersWhileAStoreAtTheLimitIsLoadedAndSet)
{
    // A store file at the limit, of empty arrays: the slowest text to read.
    fs::create_directories(data_folder());
    std::size_t const count = (shell::MAX_STORE_FILE_BYTES - 8) / 3;
    std::string full = R"({"k":[)";
    for (std::size_t i = 0; i < count; ++i)
        full += i ? ",[]" : "[]";
    full += "]}\n";
    ASSERT_LE(full.size(), shell::MAX_STORE_FILE_BYTES);
    test_support::write_file(data_folder() / "full.json", full);

    // Another instance of the program is saving: it holds the stores' lock until the page has had the
    // answer of a later call, so the store's work cannot have ended before that answer.
    shell::UniqueFd lock{::open((data_folder() / ".store-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)};
    ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
    PageServer server{
        {{"index.html",
          page(std::string{EMPTY_ARRAYS} +
               "const z = window.zorvel;\n"
               "const settled = {load: false, set: false};\n"
               "const full = z.store.load('full.json').then((s) => { settled.load = true; return s; });\n"
               "const other = z.store.load('other.json');\n"
               "// Its resource id is known ahead: the second store loaded.\n"
               "const set = new z.store.Store(2).set('big', emptyArrays()).then(() => { settled.set = true; });\n"
               "// The store's calls go out once its listener is there; two round trips later\n"
               "// the last call below surely follows them.\n"
               "await z.event.listen('probe', () => {});\n"
               "await z.invoke('plugin:os|arch');\n"
               "const arch = await z.invoke('plugin:os|arch');\n"
               "report('probe', {answered: typeof arch === 'string', settled: settled});\n"
               "await set;\n"
               "report('done', {full: await (await full).length(), other: await (await other).keys()});")}}};
    ProgramWindow program = start();
    EXPECT_EQ(server.wait_for_report("probe"), R"({"answered":true,"settled":{"load":false,"set":false}})")
        << server.wait_for_report("uncaught", {}).value_or("");
    ASSERT_EQ(::flock(lock.get(), LOCK_UN), 0);
    EXPECT_EQ(server.wait_for_report("done"), R"({"full":1,"other":["big"]})")
        << server.wait_for_report("uncaught", {}).value_or("");
}

}  // namespace
