// The background update checker: one task per process that looks for a newer release every few
// hours, asks the user whether to restart into it, and installs it on yes.
#pragma once
#include <chrono>
#include <functional>
#include <future>

#include "shell/app/application_handle.hpp"
#include "shell/base/result.hpp"
#include "shell/core/prompt_dialog.hpp"

namespace updater {

// The body of the update task: waits build_constants::update_start_delay (UPDATE_START_DELAY in the
// product), then runs passes forever, UPDATE_INTERVAL after the end of each. Never returns.
[[noreturn]] void spawn(shell::ApplicationHandle app);

// How the task waits; tests pass their own to watch the schedule.
using Sleep = std::function<void(std::chrono::seconds)>;

// spawn() with its waits spelled out.
[[noreturn]] void run_passes(shell::ApplicationHandle const& app, std::chrono::seconds start_delay,
                             std::chrono::seconds interval, Sleep const& sleep);

// One pass: find, download and verify a newer release, ask, and on yes install it and restart (which
// does not return). The error's text is the update service's.
shell::Result<void> check(shell::ApplicationHandle const& app);

// The answer callback of a prompt: owns the sending end of the pass's one-shot channel and sends the
// first answer it is given; a pass that no longer listens simply never reads it.
shell::PromptAnswer send_answer(std::promise<bool> sender);

}  // namespace updater
