// The shell's core modules that answer page commands.
#include "shell/app/event_plugin.hpp"
#include "shell/app/path_plugin.hpp"
#include "shell/app/resources_plugin.hpp"
#include "shell/core/application_impl.hpp"

namespace shell {

std::vector<std::unique_ptr<Plugin>> core_plugins()
{
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(std::make_unique<AppPlugin>());
    plugins.push_back(std::make_unique<EventPlugin>());
    plugins.push_back(std::make_unique<PathPlugin>());
    plugins.push_back(std::make_unique<ResourcesPlugin>());
    return plugins;
}

}  // namespace shell
