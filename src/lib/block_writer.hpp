// A file written from a thread of its own in large gathered blocks, while the caller receives more.
#pragma once
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "shell/base/file_io.hpp"
#include "shell/base/result.hpp"

// Writes the body on a thread of its own, in blocks of 1 MiB gathered from the pieces as they arrive
// (a TLS record, 16 KiB at most, each): receiving the next block overlaps writing the last one, and a
// few large writes cost less than one per piece. At most BLOCKS blocks exist; when all are waiting
// to be written, the receiving side waits for one.
class BlockWriter {
public:
    static constexpr std::size_t BLOCK_BYTES = std::size_t{1} << 20;
    static constexpr std::size_t BLOCKS = 4;

    explicit BlockWriter(int fd) : m_fd{fd}
    {
        for (std::size_t i = 0; i < BLOCKS; ++i)
            m_free.push_back(std::make_unique_for_overwrite<char[]>(BLOCK_BYTES));
        m_thread = std::jthread{[this] { run(); }};
    }
    BlockWriter(BlockWriter const&) = delete;
    BlockWriter& operator=(BlockWriter const&) = delete;

    // Nothing more is written: blocks not yet written are dropped.
    ~BlockWriter()
    {
        {
            std::lock_guard const lock{m_mutex};
            m_abandoned = true;
            m_closing = true;
        }
        m_changed.notify_all();
    }

    // Copies `piece` into the current block; returns the first write error, once one has happened.
    shell::Result<void> write(std::span<char const> piece)
    {
        while (!piece.empty()) {
            if (!m_current.data) {
                std::unique_lock lock{m_mutex};
                m_changed.wait(lock, [&] { return !m_free.empty() || m_error; });
                if (m_error)
                    return std::unexpected{*m_error};
                m_current = Block{std::move(m_free.front()), 0};
                m_free.pop_front();
            }
            std::size_t const taken = std::min(piece.size(), BLOCK_BYTES - m_current.used);
            std::memcpy(m_current.data.get() + m_current.used, piece.data(), taken);
            m_current.used += taken;
            piece = piece.subspan(taken);
            if (m_current.used == BLOCK_BYTES)
                hand_over();
        }
        return {};
    }

    // Writes what is left and waits until everything is written; the first write error, if any.
    shell::Result<void> finish()
    {
        if (m_current.data && m_current.used > 0)
            hand_over();
        {
            std::lock_guard const lock{m_mutex};
            m_closing = true;
        }
        m_changed.notify_all();
        m_thread.join();
        if (m_error)
            return std::unexpected{*m_error};
        return {};
    }

private:
    struct Block {
        std::unique_ptr<char[]> data;
        std::size_t used{0};
    };

    void hand_over()
    {
        {
            std::lock_guard const lock{m_mutex};
            m_full.push_back(std::move(m_current));
        }
        m_current = Block{};
        m_changed.notify_all();
    }

    void run()
    {
        std::unique_lock lock{m_mutex};
        for (;;) {
            m_changed.wait(lock, [&] { return !m_full.empty() || m_closing; });
            if (m_full.empty() || m_abandoned)
                return;
            Block block = std::move(m_full.front());
            m_full.pop_front();
            if (!m_error) {
                lock.unlock();
                auto written = shell::write_all(m_fd, {block.data.get(), block.used});
                lock.lock();
                if (!written)
                    m_error = written.error();
            }
            m_free.push_back(std::move(block.data));
            m_changed.notify_all();
        }
    }

    int m_fd;
    Block m_current;  // filled by the receiving side only
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::unique_ptr<char[]>> m_free;
    std::deque<Block> m_full;
    std::optional<shell::Error> m_error;
    bool m_closing{false};
    bool m_abandoned{false};
    std::jthread m_thread;  // last: it ends before the state it uses goes
};
