// The background update checker: one task per process that looks for a newer release every few
// hours, asks the user whether to restart into it, and installs it on yes.
#pragma once
#include <chrono>
#include <functional>
#include <future>
#include <stop_token>

#include "shell/app/application_handle.hpp"
#include "shell/base/result.hpp"
#include "shell/core/prompt_dialog.hpp"

namespace updater {

// The body of the update task: waits build_constants::update_start_delay (UPDATE_START_DELAY in the
// product), then runs passes, UPDATE_INTERVAL after the end of each, until the program ends (its
// shutdown token is stopped): then the waits end early and the task returns.
void spawn(shell::ApplicationHandle app);

// How the task waits; false when the wait was cut short because the program is ending. Tests pass
// their own to watch the schedule.
using Sleep = std::function<bool(std::chrono::seconds)>;

// spawn() with its waits spelled out; returns once a sleep is cut short or the program is ending.
void run_passes(shell::ApplicationHandle const& app, std::chrono::seconds start_delay, std::chrono::seconds interval,
                Sleep const& sleep);

// Waits `duration`, or less when `stop` is requested meanwhile; false when stopped.
bool sleep_unless_stopped(std::stop_token const& stop, std::chrono::seconds duration);

// One pass: find a newer release, make sure this program can be replaced, download and verify the
// package, ask, and on yes install it and restart (which does not return). The error's text is the
// update service's. A pass of a program that is ending stops early and quietly: no prompt, no
// install, success.
shell::Result<void> check(shell::ApplicationHandle const& app);

// The answer callback of a prompt: owns the sending end of the pass's one-shot channel and sends the
// first answer it is given; a pass that no longer listens simply never reads it.
shell::PromptAnswer send_answer(std::promise<bool> sender);

}  // namespace updater
