// The shell's core modules that answer page commands.
#include "shell/app/event_plugin.hpp"
#include "shell/app/path_plugin.hpp"
#include "shell/app/resources_plugin.hpp"
#include "shell/core/window_plugins.hpp"

namespace shell {

std::vector<std::unique_ptr<Plugin>> core_plugins(OpenWindows const& windows)
{
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(std::make_unique<AppPlugin>());
    plugins.push_back(std::make_unique<EventPlugin>());
    plugins.push_back(std::make_unique<PathPlugin>());
    plugins.push_back(std::make_unique<ResourcesPlugin>());
    plugins.push_back(std::make_unique<WebviewPlugin>(windows));
    plugins.push_back(std::make_unique<WindowPlugin>(windows));
    return plugins;
}

}  // namespace shell
