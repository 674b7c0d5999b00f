// The set-up hook and the routing of links that leave the page.
#pragma once
#include <memory>
#include <optional>

#include "lib/download_queue.hpp"
#include "navigation/navigation.hpp"
#include "shell/core/application.hpp"

// Creates every configured window with the link handlers, then starts the update checker when enabled.
shell::Result<void> setup(shell::Application& app, bool updater_enabled);

// Attaches the new-window handler, which hands file links to `downloads` (shared by all windows), and,
// with a guard, the navigation handler.
shell::WindowBuilder with_link_handling(shell::WindowBuilder builder, shell::ApplicationHandle const& app,
                                        std::shared_ptr<DownloadQueue> downloads,
                                        std::optional<navigation::NavigationGuard> guard);

// File links are downloaded (a few at once, the rest in line); other http and https links go to the
// default browser; anything else is dropped. The new window itself is always refused (by the shell).
// Runs on the event loop while the page's script waits, so it only hands the link on.
void new_window_handler(shell::ApplicationHandle const& app, DownloadQueue& downloads, shell::ParsedUrl url);

// True lets the navigation proceed; a navigation the guard refuses goes to the default browser.
bool navigation_handler(shell::ApplicationHandle const& app, navigation::NavigationGuard const& guard,
                        shell::ParsedUrl const& url);
