// Deciding and answering one command call of a page.
#pragma once
#include <string_view>

#include "shell/app/application_handle.hpp"
#include "shell/url/url.hpp"

namespace shell {

// Tests the call against the command-access list, then hands it to the plugin that owns it ("plugin:
// <name>|<command>") or to the application's own commands (a bare key; this shell has none).
// Always gives exactly one answer: the command's value, or an error text for the page.
Result<JsonValue> dispatch_command(ApplicationHandle const& app, std::string_view key, JsonValue const& args,
                                   CommandCaller const& caller, ParsedUrl const& page_url);

}  // namespace shell
