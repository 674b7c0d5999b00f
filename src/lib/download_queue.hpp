// File links waiting for their download: a few run at once, the rest wait their turn in order.
#pragma once
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

#include "shell/app/application_handle.hpp"
#include "shell/base/result.hpp"
#include "shell/url/url.hpp"

// Downloads that run at once: the number of connections browsers open to one host. File links come
// from one or two hosts (the service's and SharePoint's), so the program asks no more of them than a
// browser would; and each running download holds a thread, a connection and its TLS state.
inline constexpr std::size_t MAX_RUNNING_DOWNLOADS = 6;
// File links that wait for a running download to end, and the bytes of their URLs together; a link
// past either bound goes to the browser instead.
inline constexpr std::size_t MAX_WAITING_DOWNLOADS = 256;
inline constexpr std::size_t MAX_WAITING_LINK_BYTES = std::size_t{8} << 20;

struct DownloadLimits {
    std::size_t running{MAX_RUNNING_DOWNLOADS};
    std::size_t waiting{MAX_WAITING_DOWNLOADS};
    std::size_t waiting_bytes{MAX_WAITING_LINK_BYTES};
};

// The program's downloads, shared by the new-window handlers of all windows. Each running download
// is a worker on a thread of its own; when its download ends, the worker takes the next waiting link
// on the same thread, so waiting links count as work in progress for the exit handling. Once the
// program is ending, waiting links are dropped and new ones are not taken.
class DownloadQueue : public std::enable_shared_from_this<DownloadQueue> {
public:
    // Starts a worker on a thread of its own, or says why it cannot.
    using StartWorker = std::function<shell::Result<void>(std::function<void(std::stop_token)>)>;
    // One download, from the request to opening the file; it ends soon after a stop request.
    using RunDownload = std::function<void(shell::ParsedUrl, std::stop_token)>;
    // A link that is not downloaded, and why.
    using Refuse = std::function<void(shell::ParsedUrl const&, shell::Error const&)>;

    struct Parts {
        StartWorker start;
        RunDownload run;
        Refuse refuse;
        std::stop_token ending;  // the program is ending
        DownloadLimits limits{};
    };
    static std::shared_ptr<DownloadQueue> create(Parts parts);
    // The program's queue: workers are the application's background tasks, each link is fetched and
    // opened by download_and_open, and a refused link gets the download's failure line and goes to
    // the browser.
    static std::shared_ptr<DownloadQueue> for_application(shell::ApplicationHandle const& app);

    // Quick, for the event loop: starts the link's download, or puts it in line behind the running
    // ones. A link past the waiting bounds, or one whose worker cannot start, is refused.
    void add(shell::ParsedUrl url);

    // Use create().
    explicit DownloadQueue(Parts parts) : m_parts{std::move(parts)} {}

private:
    void work(shell::ParsedUrl url, std::stop_token const& stop);

    Parts const m_parts;
    std::mutex m_mutex;
    std::size_t m_running{0};  // workers started and not yet ended
    std::deque<shell::ParsedUrl> m_waiting;
    std::size_t m_waiting_bytes{0};
};
