#include "lib/download_queue.hpp"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "lib/download.hpp"
#include "shell/desktop/stderr_line.hpp"

std::shared_ptr<DownloadQueue> DownloadQueue::create(Parts parts)
{
    return std::make_shared<DownloadQueue>(std::move(parts));
}

std::shared_ptr<DownloadQueue> DownloadQueue::for_application(shell::ApplicationHandle const& app)
{
    return create({
        .start =
            [app](std::function<void(std::stop_token)> worker) { return app.start_background_task(std::move(worker)); },
        .run = [app](shell::ParsedUrl url, std::stop_token stop) { download_and_open(app, std::move(url), stop); },
        .refuse =
            [app](shell::ParsedUrl const& url, shell::Error const& why) {
                shell::write_stderr_line(fmt::format("{}{}\n", DOWNLOAD_FAILED_LINE, why.text()));
                app.opener().queue_external_url(url.href());
            },
        .ending = app.shutdown_token(),
    });
}

void DownloadQueue::add(shell::ParsedUrl url)
{
    std::optional<shell::Error> refused;
    {
        std::lock_guard lock{m_mutex};
        // The program is ending: nothing more is fetched, opened or handed to the browser.
        if (m_parts.ending.stop_requested())
            return;
        if (m_running < m_parts.limits.running) {
            // Started under the lock, so no worker can end in between and leave a waiting link
            // without one to take it.
            ++m_running;
            auto started = m_parts.start(
                [self = shared_from_this(), url](std::stop_token stop) mutable { self->work(std::move(url), stop); });
            if (started)
                return;
            --m_running;
            refused = std::move(started.error());
        } else if (m_waiting.size() >= m_parts.limits.waiting ||
                   url.href().size() > m_parts.limits.waiting_bytes - m_waiting_bytes) {
            refused = shell::Error{fmt::format("too many downloads waiting ({} run at once, at most {} wait)",
                                               m_parts.limits.running, m_parts.limits.waiting)};
        } else {
            m_waiting_bytes += url.href().size();
            m_waiting.push_back(std::move(url));
            return;
        }
    }
    m_parts.refuse(url, *refused);
}

void DownloadQueue::work(shell::ParsedUrl url, std::stop_token const& stop)
{
    for (;;) {
        m_parts.run(std::move(url), stop);
        std::lock_guard lock{m_mutex};
        if (stop.stop_requested() || m_parts.ending.stop_requested()) {
            m_waiting.clear();
            m_waiting_bytes = 0;
        }
        if (m_waiting.empty()) {
            --m_running;
            return;
        }
        url = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_waiting_bytes -= url.href().size();
    }
}
