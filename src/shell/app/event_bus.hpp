// Events between native code and pages. Main thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shell/base/json.hpp"

namespace shell {

class EventBus {
public:
    // Sends one event message (JSON text) to the page of a webview.
    using Delivery = std::function<void(std::string const& message)>;

    void attach_webview(std::string const& webview_label, Delivery delivery);
    void detach_webview(std::string const& webview_label);

    // Registers a page listener and returns its id. Events of that name that were emitted before any
    // page listened are delivered to it now, in order.
    std::uint64_t listen(std::string const& webview_label, std::string const& event);
    void unlisten(std::string const& event, std::uint64_t id);

    // What becomes of an event that no page listens to yet.
    enum class WhenUnheard { Wait, Drop };

    // Delivers to every listener of the event, or to the listeners of one webview label. Native events
    // wait for the first listener (pages may not be there yet); pages' own events are dropped, so a page
    // cannot pile up events nobody reads.
    void emit(std::string const& event, JsonValue const& payload, WhenUnheard unheard = WhenUnheard::Wait);
    void emit_to(std::string const& webview_label, std::string const& event, JsonValue const& payload);

private:
    struct Listener {
        std::uint64_t id;
        std::string webview_label;
    };
    void deliver(Listener const& listener, std::string const& event, JsonValue const& payload);

    std::map<std::string, Delivery> m_webviews;
    std::map<std::string, std::vector<Listener>> m_listeners;  // event name -> listeners
    std::map<std::string, std::vector<JsonValue>> m_waiting;   // events emitted before any listener
    std::uint64_t m_next_id{1};
};

}  // namespace shell
