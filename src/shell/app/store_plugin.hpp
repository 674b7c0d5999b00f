// The "store" plugin: the pages' key-value stores (see StoreKeeper), with the work of each command
// (reading, writing and turning values into text) done on a worker thread of its own, so that the
// window answers while a large store is loaded or saved. Commands run one after another in the order
// they came, and their answers come back on the main thread in that order.
#pragma once
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "shell/app/application_handle.hpp"
#include "shell/app/store_keeper.hpp"

namespace shell {

// The event through which a page's store command is answered: {"answer": <the call's `answer`>,
// "ok": true, "value": ...} or {"answer": ..., "ok": false, "error": <text>}, sent to the listeners of
// the calling webview.
inline constexpr char STORE_ANSWER_EVENT[] = "store://answer";

class StorePlugin final : public Plugin {
public:
    using ResourceId = StoreKeeper::ResourceId;
    using Poster = std::function<void(std::move_only_function<void()>)>;
    using Answer = std::move_only_function<void(Result<JsonValue>)>;

    // Stores live under g_get_user_data_dir()/<identifier>, found in initialize().
    StorePlugin() = default;
    // Stores live under `data_dir`; initialize() keeps it.
    explicit StorePlugin(std::filesystem::path data_dir) : m_data_dir{std::move(data_dir)} {}
    // Finishes the commands still queued, then ends the worker.
    ~StorePlugin() override;
    StorePlugin(StorePlugin const&) = delete;
    StorePlugin& operator=(StorePlugin const&) = delete;

    std::string_view name() const override { return "store"; }
    Result<void> initialize(ApplicationHandle const& app, JsonValue const& settings) override;
    // A page's store command: answered at once with null when it was queued, and later through
    // STORE_ANSWER_EVENT. The page names the answer by the number in the argument `answer`.
    std::optional<Result<JsonValue>> invoke(std::string_view command, JsonValue const& args,
                                            CommandCaller const& caller) override;

    // Runs the commands still queued (changes the page made are saved), at most `limit`.
    void finish_before_exit(std::chrono::milliseconds limit) override;

    // Main thread. Queues one store command; `answer` is called on the main thread, through `post`
    // (the application's main-thread poster once initialised). False when there is no such command.
    bool submit(std::string_view command, JsonValue args, Answer answer);
    // Main thread. Forgets an open store (after the commands queued before); changes not saved yet are
    // dropped. Fails for an id that names no store.
    Result<void> close(ResourceId rid);

    // For use without an application: where answers are posted.
    void set_poster(Poster post) { m_post = std::move(post); }

    std::filesystem::path const& data_dir() const { return m_data_dir; }

private:
    // What the worker and the main thread share.
    struct Queue {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::deque<std::move_only_function<void(StoreKeeper&)>> jobs;
        bool working{false};  // a job taken from `jobs` is running
    };
    void start_worker();

    std::filesystem::path m_data_dir;
    std::optional<ApplicationHandle> m_app;
    Poster m_post;
    // Stores open as the main thread knows them: loads answered and not closed since.
    std::shared_ptr<std::set<ResourceId>> m_open = std::make_shared<std::set<ResourceId>>();
    std::shared_ptr<Queue> m_queue = std::make_shared<Queue>();
    std::jthread m_worker;  // started with the first command; last, so that it ends first
};

}  // namespace shell
