// Events between native code and pages. Main thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shell/base/json.hpp"
#include "shell/base/result.hpp"

namespace shell {

class EventBus {
public:
    // Sends one event message (JSON text) to the document of a webview that registered the listeners the
    // message names; the webview drops it when another document is shown by then.
    using Delivery = std::function<void(std::string const& document, std::string const& message)>;

    void attach_webview(std::string const& webview_label, Delivery delivery);
    void detach_webview(std::string const& webview_label);
    // The webview shows a new document: the listeners of the one before end.
    void end_document(std::string const& webview_label);

    // Registers a listener of a page's document and returns its id. Events of that name that were
    // emitted before any page listened are delivered to it now, in order. Fails when the webview holds
    // MAX_LISTENERS_PER_WEBVIEW listeners already, or the name is longer than MAX_EVENT_NAME_BYTES.
    Result<std::uint64_t> listen(std::string const& webview_label, std::string const& document,
                                 std::string const& event);
    void unlisten(std::string const& event, std::uint64_t id);

    // What becomes of an event that no page listens to yet.
    enum class WhenUnheard { Wait, Drop };

    // Delivers to every listener of the event, or to the listeners of one webview label: one message per
    // document, naming its listeners. Native events wait for the first listener (pages may not be there
    // yet); pages' own events are dropped, so a page cannot pile up events nobody reads. Fails, and
    // delivers nothing, when a message would pass the bridge's size limit or the name its length limit.
    Result<void> emit(std::string const& event, JsonValue const& payload, WhenUnheard unheard = WhenUnheard::Wait);
    Result<void> emit_to(std::string const& webview_label, std::string const& event, JsonValue const& payload);
    // To the listeners of one document of a webview only: an answer meant for the page that asked, which
    // no later document of that webview may receive.
    Result<void> emit_to_document(std::string const& webview_label, std::string const& document,
                                  std::string const& event, JsonValue const& payload);

    // Listeners the webview holds now.
    std::size_t listener_count(std::string const& webview_label) const;

private:
    struct Listener {
        std::uint64_t id;
        std::string webview_label;
        std::string document;
    };
    Result<void> deliver(std::vector<Listener> const& listeners, std::string const& event, JsonValue const& payload);
    // Delivers to the event's listeners that `chosen` picks.
    Result<void> emit_chosen(std::string const& event, JsonValue const& payload,
                             std::function<bool(Listener const&)> const& chosen);

    std::map<std::string, Delivery> m_webviews;
    std::map<std::string, std::vector<Listener>> m_listeners;  // event name -> listeners
    std::map<std::string, std::vector<JsonValue>> m_waiting;   // events emitted before any listener
    std::uint64_t m_next_id{1};
};

}  // namespace shell
