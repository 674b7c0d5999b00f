// Deciding and answering the command calls of a page.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "shell/app/application_handle.hpp"
#include "shell/url/url.hpp"

namespace shell {

// Tests the call against the command-access list; the error is the page's refusal text.
Result<void> check_command_access(ApplicationHandle const& app, std::string_view key, CommandCaller const& caller,
                                  ParsedUrl const& page_url);

// Hands an allowed call to the plugin that owns it ("plugin:<name>|<command>") or to the application's
// own commands (a bare key; this shell has none).
Result<JsonValue> run_command(ApplicationHandle const& app, std::string_view key, JsonValue const& args,
                              CommandCaller const& caller);

// Both of the above. Always gives exactly one answer: the command's value, or an error text for the page.
Result<JsonValue> dispatch_command(ApplicationHandle const& app, std::string_view key, JsonValue const& args,
                                   CommandCaller const& caller, ParsedUrl const& page_url);

// The native end of one webview's bridge: takes the text the bridge script posts for a call and gives
// the reply text. The posted text is four lines' worth, split at the first three line feeds:
//
//   <address of the calling document>\n<document token>\n{"id":<number>,"cmd":<key>}\n<JSON of the arguments>
//
// An address or a JSON text never holds a raw line feed, so the split is exact. The size of the whole
// text is checked first, then the caller's address and the command's permission, and only then are the
// arguments parsed, within BRIDGE_LIMITS. The reply is {"id":<the call's id>,"ok":true,"value":<value>}
// or {"id":...,"ok":false,"error":<text>}, with id null when the call's head cannot be read.
class BridgeEndpoint {
public:
    BridgeEndpoint(ApplicationHandle app, std::string window_label, std::string webview_label);

    std::string answer(std::string_view posted);

    std::string const& webview_label() const { return m_caller.webview_label; }

private:
    ParsedUrl const* page_url(std::string_view text);

    ApplicationHandle m_app;
    CommandCaller m_caller;
    // The address of the last caller, parsed: a document makes many calls from one address.
    std::string m_url_text;
    std::optional<ParsedUrl> m_url;
};

}  // namespace shell
