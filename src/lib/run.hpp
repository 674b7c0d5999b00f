// Start-up: the program's entry into the shell, and the plugin set it registers.
#pragma once
#include <memory>
#include <vector>

#include "shell/app/plugin.hpp"
#include "shell/app/plugin_settings.hpp"
#include "shell/core/application.hpp"

// Builds the application context, registers the plugins and the set-up hook, builds the application
// and runs its event loop. Never returns: the loop or a fatal start-up failure ends the process.
[[noreturn]] void run();

// True when the plugin settings hold a JSON object under the key "updater".
bool updater_enabled(shell::PluginSettings const& settings);

// The program's plugins in registration order: deep link, OS information, store, opener (with its
// link-click script), and, with the updater enabled, the updater and the message dialog.
std::vector<std::unique_ptr<shell::Plugin>> plugin_set(bool updater_enabled, std::vector<std::string> arguments);

// The update service and the message dialog that its prompt uses.
std::vector<std::unique_ptr<shell::Plugin>> updater_plugins();

// The handler for the shell's run events: it does nothing.
void run_event_handler(shell::ApplicationHandle const& app, shell::RunEvent event);
