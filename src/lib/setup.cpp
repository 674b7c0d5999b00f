#include "lib/setup.hpp"

#include <fmt/format.h>

#include "file_download/file_download.hpp"
#include "lib/navigation_guard.hpp"
#include "shell/desktop/stderr_line.hpp"
#include "updater/update_checker.hpp"

shell::Result<void> setup(shell::Application& app, bool updater_enabled)
{
    shell::ApplicationHandle handle = app.handle();
    auto const downloads = DownloadQueue::for_application(handle);
    for (auto const& settings : app.config().windows) {
        auto builder = app.window_builder(settings);
        if (!builder)
            return std::unexpected{builder.error()};
        // Settled before any handler is attached, anew for every window.
        auto guard = navigation_guard(app.config().plugins);
        if (!guard)
            return std::unexpected{guard.error()};
        auto created = app.create_window(with_link_handling(std::move(*builder), handle, downloads, std::move(*guard)));
        if (!created)
            return std::unexpected{created.error()};
    }
    if (updater_enabled) {
        auto started = handle.start_background_task([handle](std::stop_token) { updater::spawn(handle); });
        if (!started)
            shell::write_stderr_line(fmt::format("update check failed: {}\n", started.error().text()));
    }
    return {};
}

shell::WindowBuilder with_link_handling(shell::WindowBuilder builder, shell::ApplicationHandle const& app,
                                        std::shared_ptr<DownloadQueue> downloads,
                                        std::optional<navigation::NavigationGuard> guard)
{
    builder.on_new_window([app, downloads = std::move(downloads)](shell::ParsedUrl url) {
        new_window_handler(app, *downloads, std::move(url));
    });
    if (guard)
        builder.on_navigation([app, guard = std::move(*guard)](shell::ParsedUrl const& url) {
            return navigation_handler(app, guard, url);
        });
    return builder;
}

void new_window_handler(shell::ApplicationHandle const& app, DownloadQueue& downloads, shell::ParsedUrl url)
{
    if (file_download::is_file_download(url.scheme(), url.host(), url.path(), url.query())) {
        downloads.add(std::move(url));
        return;
    }
    if (url.scheme() == "http" || url.scheme() == "https")
        app.opener().queue_external_url(url.href());
}

bool navigation_handler(shell::ApplicationHandle const& app, navigation::NavigationGuard const& guard,
                        shell::ParsedUrl const& url)
{
    if (guard.allows(url.scheme(), url.host()))
        return true;
    app.opener().queue_external_url(url.href());
    return false;
}
