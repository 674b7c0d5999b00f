// The set-up hook and the routing of links that leave the page.
#pragma once
#include <optional>

#include "navigation/navigation.hpp"
#include "shell/core/application.hpp"

// Creates every configured window with the link handlers, then starts the update checker when enabled.
shell::Result<void> setup(shell::Application& app, bool updater_enabled);

// Attaches the new-window handler and, with a guard, the navigation handler.
shell::WindowBuilder with_link_handling(shell::WindowBuilder builder, shell::ApplicationHandle const& app,
                                        std::optional<navigation::NavigationGuard> guard);

// File links are downloaded; other http and https links go to the default browser; anything else is
// dropped. The new window itself is always refused (by the shell).
void new_window_handler(shell::ApplicationHandle const& app, shell::ParsedUrl url);

// True lets the navigation proceed; a navigation the guard refuses goes to the default browser.
bool navigation_handler(shell::ApplicationHandle const& app, navigation::NavigationGuard const& guard,
                        shell::ParsedUrl const& url);
