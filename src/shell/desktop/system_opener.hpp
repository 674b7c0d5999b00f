// Hands URLs and files to the desktop: the default browser, default applications, the file manager.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "shell/base/result.hpp"
#include "shell/desktop/launch_limit.hpp"

namespace shell {

class LaunchQueue;

// Every launch runs on the opener's own worker thread, one after another. The waiting calls suit
// threads that may block; the event loop uses the queued ones, which return at once. Every launch,
// waiting or queued, passes one limit: past it, the call fails at once and nothing is started.
class SystemOpener {
public:
    explicit SystemOpener(LaunchRule rule = kDesktopLaunchRule);
    SystemOpener(SystemOpener const&) = delete;
    SystemOpener& operator=(SystemOpener const&) = delete;
    ~SystemOpener();

    // The desktop's default handler for the URL's scheme (the default browser for http and https).
    // Waits until the handler has been started.
    Result<void> open_external_url(std::string const& url) const;
    // The default application for the file's content type, given the file's own path (bytes, not
    // necessarily UTF-8). Waits until it has been started.
    Result<void> open_with_default_app(std::filesystem::path const& path) const;
    // Shows the file selected in the file manager (the path is made canonical first). Waits for the
    // file manager's answer.
    Result<void> reveal_in_file_manager(std::filesystem::path const& path) const;

    // As open_external_url, but returns at once; the outcome is not reported, only a refusal.
    Result<void> queue_external_url(std::string url) const;
    // As reveal_in_file_manager, but returns once the path is resolved; the file manager's answer is
    // not reported, only a path that cannot be resolved or a refusal.
    Result<void> queue_reveal_in_file_manager(std::filesystem::path const& path) const;

private:
    std::unique_ptr<LaunchQueue> m_queue;
};

}  // namespace shell
