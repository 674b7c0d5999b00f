// Parsing JSON from outside the program within a size and a nesting limit, and measuring the nesting of
// a value without recursion. The JSON library recurses once per level when it copies, compares,
// serialises or destroys a value, so a value nested deeply enough overflows the stack: text from pages
// and files is refused before any value exists.
#pragma once
#include <cstddef>
#include <string_view>

#include "shell/base/json.hpp"
#include "shell/base/result.hpp"

namespace shell {

struct JsonLimits {
    std::size_t max_bytes;  // of the text, in bytes
    std::size_t max_depth;  // arrays and objects inside each other; `[]` and `{}` are one level
};

// Parses `text`, failing without building any value when it is larger than the limit, and stopping at
// the first array or object that would go past the depth limit. The error says which limit was passed.
Result<JsonValue> parse_json_bounded(std::string_view text, JsonLimits limits);

// True when a parse_json_bounded error is about the text's syntax rather than a limit.
bool is_json_syntax_error(Error const& error);

// True when `value` has at most `max_depth` levels of arrays and objects. Walks without recursion.
bool json_depth_within(JsonValue const& value, std::size_t max_depth);

// "4 MiB" for a whole number of MiB, else the number of bytes: how limits are named in error texts.
std::string byte_size_text(std::size_t bytes);

}  // namespace shell
