#include "updater/update_checker.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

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

// How often a pass waiting for the user's answer looks whether the program is ending.
constexpr std::chrono::milliseconds ANSWER_STOP_CHECK{200};

// The user's answer, or false when the prompt went away unanswered or the program is ending first.
// An answer already given wins over the end of the program: a restart the user chose still happens.
bool wait_for_answer(std::future<bool> answer, std::stop_token const& stop)
{
    while (answer.wait_for(ANSWER_STOP_CHECK) != std::future_status::ready) {
        if (stop.stop_requested())
            return false;
    }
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

    std::stop_token const ending = app.shutdown_token();
    auto found = service->find_update();
    if (ending.stop_requested())
        return {};
    if (!found)
        return std::unexpected{found.error()};
    if (!*found)
        return {};
    shell::update::AvailableUpdate update = std::move(**found);
    // Offer nothing that cannot be installed: say why, before downloading anything.
    if (auto installable = service->check_installable(update); !installable)
        return installable;
    // The found update has no time limit of its own; without this the download would have none.
    update.timeout = UPDATE_DOWNLOAD_TIMEOUT;

    auto package = service->download_package(
        update, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
    if (ending.stop_requested())
        return {};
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
    if (ending.stop_requested())
        return {};
    dialog->show_prompt(std::move(prompt), send_answer(std::move(sender)));

    if (!wait_for_answer(std::move(answer), ending))
        return {};
    // The user chose the restart: a closing window does not cut the install short.
    auto const hold = app.hold_exit();
    if (auto installed = service->install_package(update, std::move(*package)); !installed)
        return installed;
    app.restart_application();
}

void run_passes(shell::ApplicationHandle const& app, std::chrono::seconds start_delay, std::chrono::seconds interval,
                Sleep const& sleep)
{
    std::stop_token const ending = app.shutdown_token();
    if (!sleep(start_delay))
        return;
    while (!ending.stop_requested()) {
        // A pass cut short by the end of the program succeeds quietly; what fails is still said (an
        // install the user chose, say).
        if (auto passed = check(app); !passed)
            shell::write_stderr_line(std::string{UPDATE_FAILED_PREFIX} + passed.error().text());
        if (!sleep(interval))
            return;
    }
}

bool sleep_unless_stopped(std::stop_token const& stop, std::chrono::seconds duration)
{
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock{mutex};
    woken.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

void spawn(shell::ApplicationHandle app)
{
    run_passes(app, build_constants::update_start_delay, UPDATE_INTERVAL,
               [stop = app.shutdown_token()](std::chrono::seconds wait) { return sleep_unless_stopped(stop, wait); });
}

}  // namespace updater
