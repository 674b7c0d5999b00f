#include "updater/update_checker.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "context/build_constants.hpp"
#include "shell/desktop/locale.hpp"
#include "shell/desktop/stderr_line.hpp"
#include "shell/update/updater_plugin.hpp"
#include "updater/constants.hpp"
#include "updater/prompt_labels.hpp"

namespace updater {
namespace {

std::string replace_all(std::string_view text, std::string_view placeholder, std::string_view value)
{
    std::string out;
    for (;;) {
        auto const pos = text.find(placeholder);
        out += text.substr(0, pos);
        if (pos == std::string_view::npos)
            return out;
        out += value;
        text.remove_prefix(pos + placeholder.size());
    }
}

// The user's answer, or false when the prompt went away unanswered.
bool wait_for_answer(std::future<bool> answer)
{
    try {
        return answer.get();
    } catch (std::future_error const&) {
        return false;
    }
}

}  // namespace

shell::PromptAnswer send_answer(std::promise<bool> sender)
{
    return [sender = std::optional<std::promise<bool>>{std::move(sender)}](bool answer) mutable {
        if (!sender)
            return;
        sender->set_value(answer);
        sender.reset();
    };
}

shell::Result<void> check(shell::ApplicationHandle const& app)
{
    auto const* plugin = app.plugin<shell::update::UpdaterPlugin>();
    auto const* dialog = app.plugin<shell::PromptDialog>();
    if (!plugin || !dialog)
        return shell::fail("the updater and dialog plugins are not registered");

    auto builder = plugin->builder();
    builder.total_timeout(UPDATE_TOTAL_TIMEOUT);
    auto service = builder.build();
    if (!service)
        return std::unexpected{service.error()};

    auto found = service->find_update();
    if (!found)
        return std::unexpected{found.error()};
    if (!*found)
        return {};
    shell::update::AvailableUpdate update = std::move(**found);
    // The found update has no time limit of its own; without this the download would have none.
    update.timeout = UPDATE_DOWNLOAD_TIMEOUT;

    auto package = service->download_package(
        update, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
    if (!package)
        return std::unexpected{package.error()};

    PromptLabels const texts = labels(shell::current_locale());

    std::promise<bool> sender;
    std::future<bool> answer = sender.get_future();
    shell::Prompt prompt{
        .message = replace_all(texts.message, VERSION_PLACEHOLDER, update.version),
        .title = std::string{texts.title},
        .kind = shell::MessageKind::Info,
        .modal = true,
        .confirm_label = std::string{texts.restart},
        .dismiss_label = std::string{texts.later},
    };
    dialog->show_prompt(std::move(prompt), send_answer(std::move(sender)));

    if (!wait_for_answer(std::move(answer)))
        return {};
    if (auto installed = service->install_package(update, *package); !installed)
        return installed;
    app.restart_application();
}

void run_passes(shell::ApplicationHandle const& app, std::chrono::seconds start_delay, std::chrono::seconds interval,
                Sleep const& sleep)
{
    sleep(start_delay);
    for (;;) {
        if (auto passed = check(app); !passed)
            shell::write_stderr_line(std::string{UPDATE_FAILED_PREFIX} + passed.error().text());
        sleep(interval);
    }
}

void spawn(shell::ApplicationHandle app)
{
    run_passes(app, build_constants::update_start_delay, UPDATE_INTERVAL,
               [](std::chrono::seconds wait) { std::this_thread::sleep_for(wait); });
}

}  // namespace updater
