// Reads the optional "zorvel-navigation" plugin section into a window's navigation guard.
#pragma once
#include <optional>

#include "navigation/navigation.hpp"
#include "shell/app/plugin_settings.hpp"
#include "shell/base/result.hpp"

// No guard when the settings have no "zorvel-navigation" key; otherwise the validated guard, or the
// first fault of the section as "plugins.zorvel-navigation: " + fault.
shell::Result<std::optional<navigation::NavigationGuard>> navigation_guard(shell::PluginSettings const& settings);
