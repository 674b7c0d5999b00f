// Update passes against a local HTTPS endpoint, with prompts answered by a stand-in for the dialog.
#include "updater/update_checker.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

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
    enum class How { Result, Drop } how{How::Result};
    DialogResult result;
};

class UpdatePass : public testing::Test {
protected:
    static void SetUpTestSuite() { test_support::TestCa::shared(); }

    void SetUp() override
    {
        // The test server's bodies are text, so the programs are text that starts like an ELF file.
        m_old = "\x7f" "ELF the running release 1.3.2";
        m_new = "\x7f" "ELF the new release 1.4.0";
        test_support::write_file(appimage(), m_old, 0755);
        m_env.set("APPIMAGE", appimage().string());
        m_env.set("LC_ALL", "de_DE.UTF-8");
        m_server.route("/pkg", Route::ok(m_new));
    }

    std::filesystem::path appimage() const { return m_dir / "zorvel.AppImage"; }

    void announce(std::string_view version, std::string_view signed_comment = "version:1.4.0")
    {
        JsonValue manifest{{"version", version},
                           {"platforms",
                            {{"linux-x86_64",
                              {{"url", m_server.url("/pkg")}, {"signature", m_key.sign(m_new, signed_comment)}}}}}};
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
        state->context = context;
        state->restart = [this] {
            ++m_restarts;
            throw Restarted{};
        };
        shell::ApplicationHandle app{state};

        auto updater = std::make_unique<shell::update::UpdaterPlugin>();
        auto const initialized = updater->initialize(
            app, JsonValue{{"endpoints", endpoints}, {"pubkey", m_key.pubkey_base64()}, {"requireSignedVersion", true}});
        EXPECT_TRUE(initialized) << initialized.error().text();
        state->plugins.push_back(std::move(updater));
        state->plugins.push_back(std::make_unique<shell::PromptDialog>(
            [this](shell::Prompt prompt, shell::DialogResultCallback on_result) {
                std::lock_guard lock{m_mutex};
                m_prompts.push_back(prompt);
                if (m_answer.how == Answer::How::Result)
                    on_result(m_answer.result);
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
    int m_restarts{0};
    std::mutex m_mutex;
    std::vector<shell::Prompt> m_prompts;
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
    auto app = handle();
    EXPECT_THROW((void)updater::check(app), Restarted);
    EXPECT_EQ(m_restarts, 1);
    EXPECT_EQ(test_support::read_file(appimage()), m_new);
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
    m_env.set("APPIMAGE", (m_dir / "missing-folder" / "zorvel.AppImage").string());
    m_answer = {Answer::How::Result, {DialogResult::Kind::Ok, {}}};
    auto const passed = updater::check(handle());
    ASSERT_FALSE(passed);
    EXPECT_NE(passed.error().text().find("missing-folder"), std::string::npos) << passed.error().text();
    EXPECT_EQ(m_restarts, 0);
    EXPECT_EQ(test_support::read_file(appimage()), m_old);
}

TEST_F(UpdatePass, VerificationFailureShowsNoPrompt)
{
    announce("1.5.0");  // signed as 1.4.0
    auto const passed = updater::check(handle());
    ASSERT_FALSE(passed);
    EXPECT_TRUE(passed.error().text().starts_with("The update was signed for version 1.4.0"));
    EXPECT_TRUE(prompts().empty());
}

struct PassesEnded {};

TEST_F(UpdatePass, FailedPassesPrintOneLineEachAndKeepTheSchedule)
{
    auto app = handle({"https://127.0.0.1:9/latest.json"});
    std::vector<std::chrono::seconds> sleeps;
    testing::internal::CaptureStderr();
    EXPECT_THROW(updater::run_passes(app, std::chrono::seconds{60}, updater::UPDATE_INTERVAL,
                                     [&](std::chrono::seconds s) {
                                         sleeps.push_back(s);
                                         if (sleeps.size() == 3)
                                             throw PassesEnded{};
                                     }),
                 PassesEnded);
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
    EXPECT_THROW(updater::run_passes(app, std::chrono::seconds{1}, std::chrono::seconds{2},
                                     [&](std::chrono::seconds) {
                                         if (++sleeps == 3)
                                             throw PassesEnded{};
                                     }),
                 PassesEnded);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(m_server.requests().size(), 2u);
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
    { auto answer = sender.get_future(); }  // the pass has stopped waiting
    auto callback = updater::send_answer(std::move(sender));
    EXPECT_NO_THROW(callback(true));
    EXPECT_NO_THROW(callback(false)) << "a second answer must be dropped too";
}

TEST(SendAnswer, DroppedUnansweredClosesTheChannel)
{
    std::promise<bool> sender;
    auto answer = sender.get_future();
    { auto callback = updater::send_answer(std::move(sender)); }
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
    dialog.show_prompt(shell::Prompt{.confirm_label = "Restart", .dismiss_label = "Later"},
                       [&got](bool answer) { got.set_value({answer, std::this_thread::get_id()}); });
    ASSERT_EQ(future.wait_for(std::chrono::seconds{60}), std::future_status::ready);
    auto const [answer, thread] = future.get();
    EXPECT_TRUE(answer);
    EXPECT_NE(thread, presenter_thread);
}

}  // namespace
