#include "shell/app/event_bus.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "shell/app/bridge_limits.hpp"
#include "shell/base/json_text.hpp"

namespace shell {

namespace {

Result<void> check_event_name(std::string const& event)
{
    if (event.size() > MAX_EVENT_NAME_BYTES)
        return fail(fmt::format("event name exceeds the bridge's length limit of {} bytes", MAX_EVENT_NAME_BYTES));
    return {};
}

}  // namespace

void EventBus::attach_webview(std::string const& webview_label, Delivery delivery)
{
    m_webviews[webview_label] = std::move(delivery);
}

void EventBus::detach_webview(std::string const& webview_label)
{
    m_webviews.erase(webview_label);
    end_document(webview_label);
}

void EventBus::end_document(std::string const& webview_label)
{
    for (auto it = m_listeners.begin(); it != m_listeners.end();) {
        std::erase_if(it->second, [&](Listener const& l) { return l.webview_label == webview_label; });
        it = it->second.empty() ? m_listeners.erase(it) : std::next(it);
    }
}

std::size_t EventBus::listener_count(std::string const& webview_label) const
{
    std::size_t count = 0;
    for (auto const& [event, listeners] : m_listeners)
        count += static_cast<std::size_t>(
            std::ranges::count_if(listeners, [&](Listener const& l) { return l.webview_label == webview_label; }));
    return count;
}

Result<std::uint64_t> EventBus::listen(std::string const& webview_label, std::string const& document,
                                       std::string const& event)
{
    if (auto named = check_event_name(event); !named)
        return std::unexpected{named.error()};
    if (listener_count(webview_label) >= MAX_LISTENERS_PER_WEBVIEW)
        return fail(
            fmt::format("too many event listeners in webview {} (limit {})", webview_label, MAX_LISTENERS_PER_WEBVIEW));
    Listener listener{m_next_id++, webview_label, document};
    m_listeners[event].push_back(listener);
    if (auto waiting = m_waiting.extract(event)) {
        for (auto const& payload : waiting.mapped())
            (void)deliver({listener}, event, payload);  // native payloads, far below the limit
    }
    return listener.id;
}

void EventBus::unlisten(std::string const& event, std::uint64_t id)
{
    auto it = m_listeners.find(event);
    if (it == m_listeners.end())
        return;
    std::erase_if(it->second, [&](Listener const& l) { return l.id == id; });
    if (it->second.empty())
        m_listeners.erase(it);
}

Result<void> EventBus::emit(std::string const& event, JsonValue const& payload, WhenUnheard unheard)
{
    if (auto named = check_event_name(event); !named)
        return named;
    auto it = m_listeners.find(event);
    if (it == m_listeners.end() || it->second.empty()) {
        if (unheard == WhenUnheard::Wait)
            m_waiting[event].push_back(payload);
        return {};
    }
    return deliver(it->second, event, payload);
}

Result<void> EventBus::emit_to(std::string const& webview_label, std::string const& event, JsonValue const& payload)
{
    return emit_chosen(event, payload, [&](Listener const& l) { return l.webview_label == webview_label; });
}

Result<void> EventBus::emit_to_document(std::string const& webview_label, std::string const& document,
                                        std::string const& event, JsonValue const& payload)
{
    return emit_chosen(event, payload,
                       [&](Listener const& l) { return l.webview_label == webview_label && l.document == document; });
}

Result<void> EventBus::emit_chosen(std::string const& event, JsonValue const& payload,
                                   std::function<bool(Listener const&)> const& chosen)
{
    if (auto named = check_event_name(event); !named)
        return named;
    auto it = m_listeners.find(event);
    if (it == m_listeners.end())
        return {};
    std::vector<Listener> listeners;
    std::ranges::copy_if(it->second, std::back_inserter(listeners), chosen);
    return deliver(listeners, event, payload);
}

Result<void> EventBus::deliver(std::vector<Listener> const& listeners, std::string const& event,
                               JsonValue const& payload)
{
    if (listeners.empty())
        return {};
    // The payload is written once, however many documents and listeners receive it.
    std::string const payload_text = compact_json(payload);
    std::string const event_text = compact_json(JsonValue(event));
    struct Message {
        Delivery delivery;
        std::string document;
        std::string text;
    };
    std::vector<Message> messages;
    std::map<std::pair<std::string, std::string>, std::string> ids;  // (webview, document) -> listener ids
    for (auto const& listener : listeners) {
        if (!m_webviews.contains(listener.webview_label))
            continue;
        std::string& list = ids[{listener.webview_label, listener.document}];
        list += (list.empty() ? "" : ",") + std::to_string(listener.id);
    }
    for (auto const& [target, list] : ids) {
        std::string text =
            R"({"event":)" + event_text + R"(,"listeners":[)" + list + R"(],"payload":)" + payload_text + "}";
        if (text.size() > BRIDGE_LIMITS.max_bytes)
            return fail(bridge_size_refusal("event"));
        messages.push_back({m_webviews.at(target.first), target.second, std::move(text)});
    }
    // A delivery may call back into the bus; the messages hold all they need.
    for (auto const& message : messages)
        message.delivery(message.document, message.text);
    return {};
}

}  // namespace shell
