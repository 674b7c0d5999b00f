#include "shell/app/store_plugin.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <utility>

#include "shell/app/bridge_limits.hpp"
#include "shell/base/json_bounded.hpp"

namespace shell {

namespace fs = std::filesystem;

namespace {

// Sends one command's answer to the page that called, within the bridge's limits as any answer.
void send_answer(ApplicationHandle const& app, CommandCaller const& caller, JsonValue const& ticket,
                 Result<JsonValue> result)
{
    // Only the document that asked: a later document of the webview numbers its own calls from 1 again.
    auto send = [&](JsonValue const& message) {
        return app.events().emit_to_document(caller.webview_label, caller.document, STORE_ANSWER_EVENT, message);
    };
    if (result && !json_depth_within(*result, BRIDGE_LIMITS.max_depth))
        result = fail(bridge_depth_refusal("command answer exceeds"));
    auto failure = [&](std::string const& text) {
        return JsonValue{{"answer", ticket}, {"ok", false}, {"error", text}};
    };
    if (!result) {
        (void)send(failure(result.error().text()));
        return;
    }
    if (!send(JsonValue{{"answer", ticket}, {"ok", true}, {"value", std::move(*result)}}))
        (void)send(failure(bridge_size_refusal("command answer")));
}

}  // namespace

StorePlugin::~StorePlugin()
{
    // The last handle of the application may go with a job on the worker itself, which cannot wait for
    // its own end.
    if (m_worker.joinable() && m_worker.get_id() == std::this_thread::get_id())
        m_worker.detach();
}

Result<void> StorePlugin::initialize(ApplicationHandle const& app, JsonValue const&)
{
    if (m_data_dir.empty())
        m_data_dir = fs::path{g_get_user_data_dir()} / app.config().identifier;
    m_app = app;
    if (!m_post)
        m_post = app.main_thread_poster();
    return {};
}

void StorePlugin::start_worker()
{
    m_worker = std::jthread{[queue = m_queue, data_dir = m_data_dir](std::stop_token stop) {
        StoreKeeper keeper{data_dir, stop};
        for (;;) {
            std::move_only_function<void(StoreKeeper&)> job;
            {
                std::unique_lock lock{queue->mutex};
                queue->wake.wait(lock, stop, [&] { return !queue->jobs.empty(); });
                // Asked to stop: what is queued still runs.
                if (queue->jobs.empty())
                    return;
                job = std::move(queue->jobs.front());
                queue->jobs.pop_front();
                queue->working = true;
            }
            job(keeper);
            {
                std::lock_guard lock{queue->mutex};
                queue->working = false;
            }
            queue->wake.notify_all();
        }
    }};
}

void StorePlugin::finish_before_exit(std::chrono::milliseconds limit)
{
    std::unique_lock lock{m_queue->mutex};
    m_queue->wake.wait_for(lock, limit, [this] { return m_queue->jobs.empty() && !m_queue->working; });
}

bool StorePlugin::submit(std::string_view command, JsonValue args, Answer answer)
{
    if (!StoreKeeper::answers(command))
        return false;
    if (!m_worker.joinable())
        start_worker();
    bool const opens = command == "load";
    auto job = [command = std::string{command}, args = std::move(args), answer = std::move(answer), post = m_post,
                open = m_open, opens](StoreKeeper& keeper) mutable {
        Result<JsonValue> result = *keeper.run(command, args);
        // Without a main thread to answer on (the plugin was never set up), there is nobody to answer.
        if (!post)
            return;
        post([answer = std::move(answer), result = std::move(result), open = std::move(open), opens]() mutable {
            if (opens && result)
                open->insert(result->get<ResourceId>());
            answer(std::move(result));
        });
    };
    {
        std::lock_guard lock{m_queue->mutex};
        m_queue->jobs.emplace_back(std::move(job));
    }
    m_queue->wake.notify_one();
    return true;
}

Result<void> StorePlugin::close(ResourceId rid)
{
    if (m_open->erase(rid) == 0)
        return fail(fmt::format("no store is open under resource id {}", rid));
    {
        std::lock_guard lock{m_queue->mutex};
        m_queue->jobs.emplace_back([rid](StoreKeeper& keeper) { (void)keeper.close(rid); });
    }
    m_queue->wake.notify_one();
    return {};
}

std::optional<Result<JsonValue>> StorePlugin::invoke(std::string_view command, JsonValue const& args,
                                                     CommandCaller const& caller)
{
    if (!StoreKeeper::answers(command))
        return std::nullopt;
    if (!args.is_object() || !args.contains("answer") || !args["answer"].is_number_unsigned())
        return fail("invalid args: missing number `answer`");
    if (!m_app)
        return fail("the store is not set up");
    JsonValue ticket = args["answer"];
    submit(command, args, [app = *m_app, caller, ticket = std::move(ticket)](Result<JsonValue> result) {
        send_answer(app, caller, ticket, std::move(result));
    });
    return JsonValue{};
}

}  // namespace shell
