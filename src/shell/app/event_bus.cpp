#include "shell/app/event_bus.hpp"

namespace shell {

void EventBus::attach_webview(std::string const& webview_label, Delivery delivery)
{
    m_webviews[webview_label] = std::move(delivery);
}

void EventBus::detach_webview(std::string const& webview_label)
{
    m_webviews.erase(webview_label);
    for (auto& [event, listeners] : m_listeners)
        std::erase_if(listeners, [&](Listener const& l) { return l.webview_label == webview_label; });
}

std::uint64_t EventBus::listen(std::string const& webview_label, std::string const& event)
{
    Listener listener{m_next_id++, webview_label};
    m_listeners[event].push_back(listener);
    if (auto waiting = m_waiting.extract(event)) {
        for (auto const& payload : waiting.mapped())
            deliver(listener, event, payload);
    }
    return listener.id;
}

void EventBus::unlisten(std::string const& event, std::uint64_t id)
{
    if (auto it = m_listeners.find(event); it != m_listeners.end())
        std::erase_if(it->second, [&](Listener const& l) { return l.id == id; });
}

void EventBus::emit(std::string const& event, JsonValue const& payload, WhenUnheard unheard)
{
    auto it = m_listeners.find(event);
    if (it == m_listeners.end() || it->second.empty()) {
        if (unheard == WhenUnheard::Wait)
            m_waiting[event].push_back(payload);
        return;
    }
    for (auto const& listener : std::vector<Listener>{it->second})
        deliver(listener, event, payload);
}

void EventBus::emit_to(std::string const& webview_label, std::string const& event, JsonValue const& payload)
{
    auto it = m_listeners.find(event);
    if (it == m_listeners.end())
        return;
    for (auto const& listener : std::vector<Listener>{it->second})
        if (listener.webview_label == webview_label)
            deliver(listener, event, payload);
}

void EventBus::deliver(Listener const& listener, std::string const& event, JsonValue const& payload)
{
    auto webview = m_webviews.find(listener.webview_label);
    if (webview == m_webviews.end())
        return;
    JsonValue message{{"event", event}, {"listener", listener.id}, {"payload", payload}};
    webview->second(message.dump(-1, ' ', false, JsonValue::error_handler_t::replace));
}

}  // namespace shell
