#include "lib/run.hpp"
#include "shell/core/prompt_dialog.hpp"
#include "shell/update/updater_plugin.hpp"

std::vector<std::unique_ptr<shell::Plugin>> updater_plugins()
{
    std::vector<std::unique_ptr<shell::Plugin>> plugins;
    plugins.push_back(std::make_unique<shell::update::UpdaterPlugin>());
    plugins.push_back(std::make_unique<shell::PromptDialog>());
    return plugins;
}
