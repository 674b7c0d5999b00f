// The built-in command-access list: every command the pages may call, with its grants, and the
// opener's global scope.
#pragma once
#include <string_view>

#include "shell/acl/command_access_list.hpp"
#include "shell/base/result.hpp"

// Builds the list; `chat_origin` is the origin whose pages the remote grants name. Fails when a
// window pattern or the remote pattern does not compile.
shell::Result<shell::acl::CommandAccessList> build_command_access_list(std::string_view chat_origin);
