// Update passes against a local HTTPS endpoint, with prompts answered by a stand-in for the dialog.
#include "updater/update_checker.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/update/folder_state.hpp"
#include "shell/update/signing_key.hpp"
#include "shell/update/updater_plugin.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/test_ca.hpp"
#include "support/test_server.hpp"
#include "updater/constants.hpp"

namespace {

using shell::DialogResult;
using shell::JsonValue;
using test_support::Route;
using test_support::TestServer;

struct Restarted {};

// How the stand-in dialog answers.
struct Answer {
    enum class How { Result, Drop, KeepOpen } how{How::Result};
    DialogResult result;
};

class UpdatePass : public testing::Test {
protected:
    static void SetUpTestSuite() { test_support::TestCa::shared(); }

    void SetUp() override
    {
        // The test server's bodies are text, so the programs are text that starts like an ELF file.
        m_old = "\x7f"
                "ELF the running release 1.3.2";
        m_new = "\x7f"
                "ELF the new release 1.4.0";
        test_support::write_file(appimage(), m_old, 0755);
        m_env.set("APPIMAGE", appimage().string());
        m_env.set("LC_ALL", "de_DE.UTF-8");
        m_server.route("/pkg", Route::ok(m_new));
    }

    std::filesystem::path appimage() const { return m_dir / "zorvel.AppImage"; }

    // No package is left beside the program: the folder holds the AppImage alone and no file in it is
    // open.
    void expect_no_package_left() const
    {
        EXPECT_EQ(update_test::names_in(m_dir.path()), std::vector<std::string>{"zorvel.AppImage"});
        EXPECT_EQ(update_test::open_files_in(m_dir.path()), std::vector<std::string>{});
    }

    void announce(std::string_view version, std::string_view signed_comment = "version:1.4.0")
    {
        JsonValue manifest{
            {"version", version},
            {"platforms",
             {{"linux-x86_64", {{"url", m_server.url("/pkg")}, {"signature", m_key.sign(m_new, signed_comment)}}}}}};
        m_server.route("/latest.json", Route::ok(manifest.dump()));
    }

    shell::ApplicationHandle handle(std::vector<std::string> endpoints = {})
    {
        if (endpoints.empty())
            endpoints.push_back(m_server.url("/latest.json"));
        auto context = std::make_shared<shell::AppContext>();
        context->product.name = "zorvel";
        context->product.version = shell::SemVer{1, 3, 2, {}, {}};
        auto state = std::make_shared<shell::AppState>();
        m_state = state;
        state->context = context;
        state->restart = [this] {
            ++m_restarts;
            throw Restarted{};
        };
        shell::ApplicationHandle app{state};

        auto updater = std::make_unique<shell::update::UpdaterPlugin>();
        auto const initialized = updater->initialize(
            app,
            JsonValue{{"endpoints", endpoints}, {"pubkey", m_key.pubkey_base64()}, {"requireSignedVersion", true}});
        EXPECT_TRUE(initialized) << initialized.error().text();
        state->plugins.push_back(std::move(updater));
        state->plugins.push_back(
            std::make_unique<shell::PromptDialog>([this](shell::Prompt prompt, shell::DialogResultCallback on_result) {
                {
                    std::lock_guard lock{m_mutex};
                    m_prompts.push_back(prompt);
                }
                if (m_before_answer)
                    m_before_answer();
                if (m_answer.how == Answer::How::Result)
                    on_result(m_answer.result);
                else if (m_answer.how == Answer::How::KeepOpen)
                    m_open_prompts.push_back(std::move(on_result));
                // Drop: the callback goes away unanswered.
            }));
        return app;
    }

    std::vector<shell::Prompt> prompts()
    {
        std::lock_guard lock{m_mutex};
        return m_prompts;
    }

    update_test::SigningKey m_key;
    TestServer m_server{TestServer::Scheme::Https};
    test_support::TempDir m_dir{"zorvel-pass"};
    test_support::ScopedEnv m_env;
    std::string m_old, m_new;
    Answer m_answer;
    std::function<void()> m_before_answer;  // runs on the prompt, before it is answered
    std::shared_ptr<shell::AppState> m_state;
    int m_restarts{0};
    std::mutex m_mutex;
    std::vector<shell::Prompt> m_prompts;
    std::vector<shell::DialogResultCallback> m_open_prompts;  // shown and never answered
};

TEST_F(UpdatePass, NoNewerReleaseShowsNothing)
{
    announce("1.3.2");
    EXPECT_TRUE(updater::check(handle()));
    EXPECT_TRUE(prompts().empty());
    EXPECT_EQ(test_support::read_file(appimage()), m_old);
}

TEST_F(UpdatePass, AsksInTheUsersLanguageWithTheNormalisedVersion)
{
    announce("v1.4.0");
    m_answer = {Answer::How::Result, {DialogResult::Kind::Cancel, {}}};
    EXPECT_TRUE(updater::check(handle()));
    auto const shown = prompts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Update bereit");
    EXPECT_EQ(shown[0].message, "zorvel 1.4.0 ist geladen. Jetzt neu starten?");
    EXPECT_EQ(shown[0].confirm_label, "Neu starten");
    EXPECT_EQ(shown[0].dismiss_label, "Sp\xC3\xA4ter");
    EXPECT_EQ(shown[0].kind, shell::MessageKind::Info);
    EXPECT_TRUE(shown[0].modal);
    EXPECT_EQ(test_support::read_file(appimage()), m_old);
    EXPECT_EQ(m_restarts, 0);
}

TEST_F(UpdatePass, EnglishWithoutALocale)
{
    m_env.unset("LC_ALL");
    m_env.unset("LC_MESSAGES");
    m_env.unset("LANG");
    announce("1.4.0");
    m_answer = {Answer::How::Result, {DialogResult::Kind::No, {}}};
    EXPECT_TRUE(updater::check(handle()));
    ASSERT_EQ(prompts().size(), 1u);
    EXPECT_EQ(prompts()[0].message, "zorvel 1.4.0 is downloaded. Restart now?");
}

TEST_F(UpdatePass, ConfirmInstallsAndRestarts)
{
    announce("1.4.0");
    m_answer = {Answer::How::Result, {DialogResult::Kind::Ok, {}}};
    // While the prompt is open, the package waits in a file beside the AppImage.
    std::vector<std::string> open_while_asking;
    m_before_answer = [&] { open_while_asking = update_test::open_files_in(m_dir.path()); };
    auto app = handle();
    EXPECT_THROW((void)updater::check(app), Restarted);
    EXPECT_EQ(m_restarts, 1);
    EXPECT_EQ(open_while_asking.size(), 1u);
    // The restart put that file in place of the program.
    EXPECT_EQ(test_support::read_file(appimage()), m_new);
    expect_no_package_left();
}

TEST_F(UpdatePass, AnswersThatDoNotInstall)
{
    announce("1.4.0");
    std::pair<std::string_view, Answer> const cases[] = {
        {"no", {Answer::How::Result, {DialogResult::Kind::No, {}}}},
        {"cancel", {Answer::How::Result, {DialogResult::Kind::Cancel, {}}}},
        {"custom_other_label", {Answer::How::Result, {DialogResult::Kind::Custom, "Later"}}},
        {"dropped_unanswered", {Answer::How::Drop, {}}},
    };
    for (auto const& [name, answer] : cases) {
        SCOPED_TRACE(name);
        m_answer = answer;
        EXPECT_TRUE(updater::check(handle()));
        EXPECT_EQ(test_support::read_file(appimage()), m_old);
        expect_no_package_left();
    }
    EXPECT_EQ(prompts().size(), 4u);
    EXPECT_EQ(m_restarts, 0);
}

TEST_F(UpdatePass, CustomResultWithTheConfirmLabelInstalls)
{
    announce("1.4.0");
    m_answer = {Answer::How::Result, {DialogResult::Kind::Custom, "Neu starten"}};
    EXPECT_THROW((void)updater::check(handle()), Restarted);
    EXPECT_EQ(test_support::read_file(appimage()), m_new);
}

TEST_F(UpdatePass, FailedInstallKeepsTheProgramAndDoesNotRestart)
{
    announce("1.4.0");
    // The AppImage becomes a folder while the prompt is open, so installing fails.
    std::filesystem::path const moved = m_dir / "moved.AppImage";
    m_before_answer = [&] {
        std::filesystem::rename(appimage(), moved);
        std::filesystem::create_directory(appimage());
    };
    m_answer = {Answer::How::Result, {DialogResult::Kind::Ok, {}}};
    auto const passed = updater::check(handle());
    ASSERT_FALSE(passed);
    EXPECT_NE(passed.error().text().find("zorvel.AppImage"), std::string::npos) << passed.error().text();
    EXPECT_EQ(m_restarts, 0);
    EXPECT_TRUE(std::filesystem::is_directory(appimage()));
    EXPECT_EQ(test_support::read_file(moved), m_old);
}

// A program that cannot be replaced is not offered the update: the pass fails before the download
// and the prompt, saying why.
struct NotInstallableCase {
    std::string_view name;
    std::function<void(std::filesystem::path const& dir, test_support::ScopedEnv&)> arrange;
    std::string_view why;
};

class UpdatePassNotInstallable : public UpdatePass, public testing::WithParamInterface<NotInstallableCase> {};

TEST_P(UpdatePassNotInstallable, FailsBeforeDownloadAndPrompt)
{
    announce("1.4.0");
    GetParam().arrange(m_dir.path(), m_env);
    m_answer = {Answer::How::Result, {DialogResult::Kind::Ok, {}}};
    auto const passed = updater::check(handle());
    ASSERT_FALSE(passed);
    EXPECT_TRUE(passed.error().text().starts_with("cannot install the update to 1.4.0: ")) << passed.error().text();
    EXPECT_NE(passed.error().text().find(GetParam().why), std::string::npos) << passed.error().text();
    EXPECT_TRUE(prompts().empty());
    for (auto const& request : m_server.requests())
        EXPECT_NE(request.path, "/pkg") << "the package was downloaded";
    EXPECT_EQ(m_restarts, 0);
}

NotInstallableCase const kNotInstallable[] = {
    {"appimage_unset", [](auto const&, auto& env) { env.unset("APPIMAGE"); }, "APPIMAGE is not set"},
    {"appimage_empty", [](auto const&, auto& env) { env.set("APPIMAGE", ""); }, "APPIMAGE is not set"},
    {"appimage_missing",
     [](auto const& dir, auto& env) { env.set("APPIMAGE", (dir / "gone" / "zorvel.AppImage").string()); },
     "cannot be found"},
    {"appimage_dangling_link",
     [](auto const& dir, auto& env) {
         std::filesystem::create_symlink(dir / "gone.AppImage", dir / "link");
         env.set("APPIMAGE", (dir / "link").string());
     },
     "cannot be found"},
    {"appimage_is_a_folder", [](auto const& dir, auto& env) { env.set("APPIMAGE", dir.string()); },
     "not a regular file"},
};

INSTANTIATE_TEST_SUITE_P(Table, UpdatePassNotInstallable, testing::ValuesIn(kNotInstallable),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(UpdatePass, NotInstallablePrintsOneLineThatSaysWhy)
{
    announce("1.4.0");
    m_env.unset("APPIMAGE");
    auto app = handle();
    testing::internal::CaptureStderr();
    int sleeps = 0;
    updater::run_passes(app, std::chrono::seconds{0}, std::chrono::seconds{0}, [&](auto) { return ++sleeps < 2; });
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "update check failed: cannot install the update to 1.4.0: the program was not started from an "
              "AppImage (APPIMAGE is not set)\n");
    EXPECT_TRUE(prompts().empty());
}

// Texts from the endpoint cannot add lines of their own.
TEST_F(UpdatePass, ForgedLinesInTheManifestStayInOneLine)
{
    std::pair<std::string_view, JsonValue> const cases[] = {
        {"version", JsonValue{{"version", "1.4.0\nupdate check failed: forged second line"},
                              {"url", m_server.url("/pkg")},
                              {"signature", "x"}}},
        {"pub_date", JsonValue{{"version", "1.4.0"},
                               {"pub_date", "2024-05-01\nupdate check failed: forged"},
                               {"url", m_server.url("/pkg")},
                               {"signature", "x"}}},
        {"carriage_return", JsonValue{{"version", "1.4.0\rupdate check failed: forged"},
                                      {"url", m_server.url("/pkg")},
                                      {"signature", "x"}}},
    };
    for (auto const& [name, manifest] : cases) {
        SCOPED_TRACE(name);
        m_server.route("/latest.json", Route::ok(manifest.dump()));
        auto app = handle();
        testing::internal::CaptureStderr();
        int sleeps = 0;
        updater::run_passes(app, std::chrono::seconds{0}, std::chrono::seconds{0}, [&](auto) { return ++sleeps < 2; });
        std::string const err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(err.starts_with("update check failed: ")) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
        EXPECT_EQ(err.find('\r'), std::string::npos) << err;
        EXPECT_NE(err.find("forged"), std::string::npos) << err;
    }
}

TEST_F(UpdatePass, VerificationFailureShowsNoPrompt)
{
    announce("1.5.0");  // signed as 1.4.0
    auto const passed = updater::check(handle());
    ASSERT_FALSE(passed);
    EXPECT_TRUE(passed.error().text().starts_with("The update was signed for version 1.4.0"));
    EXPECT_TRUE(prompts().empty());
    EXPECT_EQ(test_support::read_file(appimage()), m_old);
    expect_no_package_left();
}

// A package that does not arrive whole is one line on standard error, and nothing of it stays.
TEST_F(UpdatePass, PackageCutOffPrintsOneLineAndLeavesNothing)
{
    announce("1.4.0");
    m_server.route("/pkg", Route{.body_size = 4 << 20, .abort_after = 1 << 20});
    auto app = handle();
    testing::internal::CaptureStderr();
    int sleeps = 0;
    updater::run_passes(app, std::chrono::seconds{0}, std::chrono::seconds{0}, [&](auto) { return ++sleeps < 2; });
    std::string const err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("update check failed: ")) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_TRUE(prompts().empty());
    EXPECT_EQ(test_support::read_file(appimage()), m_old);
    expect_no_package_left();
}

TEST_F(UpdatePass, FailedPassesPrintOneLineEachAndKeepTheSchedule)
{
    auto app = handle({"https://127.0.0.1:9/latest.json"});
    std::vector<std::chrono::seconds> sleeps;
    testing::internal::CaptureStderr();
    updater::run_passes(app, std::chrono::seconds{60}, updater::UPDATE_INTERVAL, [&](std::chrono::seconds s) {
        sleeps.push_back(s);
        return sleeps.size() < 3;
    });
    std::string const err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(sleeps, (std::vector<std::chrono::seconds>{std::chrono::seconds{60}, std::chrono::seconds{21600},
                                                         std::chrono::seconds{21600}}));
    // Two passes, two lines, each "update check failed: " and the service's text.
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < err.size();) {
        auto const end = err.find('\n', start);
        ASSERT_NE(end, std::string::npos) << err;
        lines.push_back(err.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_EQ(lines.size(), 2u) << err;
    for (auto const& line : lines) {
        EXPECT_TRUE(line.starts_with("update check failed: ")) << line;
        EXPECT_GT(line.size(), std::string_view{"update check failed: "}.size());
    }
}

TEST_F(UpdatePass, QuietPassesPrintNothing)
{
    announce("1.3.2");
    auto app = handle();
    int sleeps = 0;
    testing::internal::CaptureStderr();
    updater::run_passes(app, std::chrono::seconds{1}, std::chrono::seconds{2},
                        [&](std::chrono::seconds) { return ++sleeps < 3; });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(m_server.requests().size(), 2u);
}

// The end of the program (its shutdown token) ends the task's waits.
TEST_F(UpdatePass, EndingProgramEndsAPromptLeftOpen)
{
    announce("1.4.0");
    m_answer = {Answer::How::KeepOpen, {}};
    std::promise<void> prompted;
    m_before_answer = [&] { prompted.set_value(); };
    auto app = handle();
    auto pass = std::async(std::launch::async, [&] { return updater::check(app); });
    ASSERT_EQ(prompted.get_future().wait_for(std::chrono::seconds{30}), std::future_status::ready);
    EXPECT_EQ(pass.wait_for(std::chrono::milliseconds{300}), std::future_status::timeout);
    EXPECT_EQ(update_test::open_files_in(m_dir.path()).size(), 1u) << "no package waits beside the AppImage";
    m_state->tasks.request_stop();
    ASSERT_EQ(pass.wait_for(std::chrono::seconds{20}), std::future_status::ready) << "the pass did not end";
    EXPECT_TRUE(pass.get());
    EXPECT_EQ(test_support::read_file(appimage()), m_old);
    EXPECT_EQ(m_restarts, 0);
    // The program's end took the package with it.
    expect_no_package_left();
}

TEST_F(UpdatePass, RestartChosenBeforeTheEndStillHappens)
{
    announce("1.4.0");
    m_answer = {Answer::How::Result, {DialogResult::Kind::Ok, {}}};
    m_before_answer = [&] { m_state->tasks.request_stop(); };
    EXPECT_THROW((void)updater::check(handle()), Restarted);
    EXPECT_EQ(m_restarts, 1);
    EXPECT_EQ(test_support::read_file(appimage()), m_new);
}

TEST_F(UpdatePass, FailedInstallOfAChosenRestartIsSaidEvenWhenTheProgramEnds)
{
    announce("1.4.0");
    m_answer = {Answer::How::Result, {DialogResult::Kind::Ok, {}}};
    m_before_answer = [&] {
        std::filesystem::rename(appimage(), m_dir / "moved.AppImage");
        std::filesystem::create_directory(appimage());
        m_state->tasks.request_stop();
    };
    auto app = handle();
    testing::internal::CaptureStderr();
    updater::run_passes(app, std::chrono::seconds{0}, std::chrono::seconds{0}, [](auto) { return true; });
    std::string const err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("update check failed: ")) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_EQ(m_restarts, 0);
}

TEST_F(UpdatePass, EndingProgramShowsNoPromptAndPrintsNothing)
{
    announce("1.4.0");
    auto app = handle();
    m_state->tasks.request_stop();
    testing::internal::CaptureStderr();
    updater::run_passes(app, std::chrono::seconds{0}, std::chrono::seconds{0}, [](auto) { return true; });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(prompts().empty());
}

TEST(UpdateTaskSleep, EndsEarlyWhenStopped)
{
    std::stop_source stop;
    auto const start = std::chrono::steady_clock::now();
    std::thread stopper{[&] {
        std::this_thread::sleep_for(std::chrono::milliseconds{200});
        stop.request_stop();
    }};
    EXPECT_FALSE(updater::sleep_unless_stopped(stop.get_token(), updater::UPDATE_INTERVAL));
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds{20});
    EXPECT_FALSE(updater::sleep_unless_stopped(stop.get_token(), updater::UPDATE_INTERVAL)) << "already stopped";
    EXPECT_TRUE(updater::sleep_unless_stopped(std::stop_token{}, std::chrono::seconds{0}));
}

TEST(SendAnswer, SendsTheFirstAnswerOnly)
{
    std::promise<bool> sender;
    auto answer = sender.get_future();
    auto callback = updater::send_answer(std::move(sender));
    callback(true);
    callback(false);
    EXPECT_TRUE(answer.get());
}

TEST(SendAnswer, IgnoresAPassThatNoLongerListens)
{
    std::promise<bool> sender;
    {
        auto answer = sender.get_future();
    }  // the pass has stopped waiting
    auto callback = updater::send_answer(std::move(sender));
    EXPECT_NO_THROW(callback(true));
    EXPECT_NO_THROW(callback(false)) << "a second answer must be dropped too";
}

TEST(SendAnswer, DroppedUnansweredClosesTheChannel)
{
    std::promise<bool> sender;
    auto answer = sender.get_future();
    {
        auto callback = updater::send_answer(std::move(sender));
    }
    EXPECT_THROW(answer.get(), std::future_error);
}

struct AnswerCase {
    std::string_view name;
    DialogResult result;
    bool answer;
};

AnswerCase const kAnswerCases[] = {
    {"yes", {DialogResult::Kind::Yes, {}}, true},
    {"ok", {DialogResult::Kind::Ok, {}}, true},
    {"no", {DialogResult::Kind::No, {}}, false},
    {"cancel", {DialogResult::Kind::Cancel, {}}, false},
    {"custom_confirm_label", {DialogResult::Kind::Custom, "Restart"}, true},
    {"custom_dismiss_label", {DialogResult::Kind::Custom, "Later"}, false},
    {"custom_other_case", {DialogResult::Kind::Custom, "restart"}, false},
};

class PromptAnswerTable : public testing::TestWithParam<AnswerCase> {};

TEST_P(PromptAnswerTable, Maps)
{
    EXPECT_EQ(shell::prompt_answer(GetParam().result, "Restart"), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(Table, PromptAnswerTable, testing::ValuesIn(kAnswerCases),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(PromptDialogPlugin, AnswersOnceOnAnotherThread)
{
    std::thread::id presenter_thread;
    shell::PromptDialog dialog{[&](shell::Prompt, shell::DialogResultCallback on_result) {
        presenter_thread = std::this_thread::get_id();
        on_result(DialogResult{DialogResult::Kind::Ok, {}});
    }};
    EXPECT_EQ(dialog.name(), "dialog");
    std::promise<std::pair<bool, std::thread::id>> got;
    auto future = got.get_future();
    dialog.show_prompt(shell::Prompt{.confirm_label = "Restart", .dismiss_label = "Later"}, [&got](bool answer) {
        got.set_value({answer, std::this_thread::get_id()});
    });
    ASSERT_EQ(future.wait_for(std::chrono::seconds{60}), std::future_status::ready);
    auto const [answer, thread] = future.get();
    EXPECT_TRUE(answer);
    EXPECT_NE(thread, presenter_thread);
}

}  // namespace
