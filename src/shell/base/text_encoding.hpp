// Percent-decoding and UTF-8 repair, shared by the URL parser and file naming.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// Value of a hexadecimal digit, or -1.
int hex_digit_value(char c);

// Replaces every "%XY" with two hexadecimal digits by its byte; other bytes, "+" included, pass
// unchanged. The result is bytes, not necessarily UTF-8.
std::string percent_decode_bytes(std::string_view text);

// Replaces each ill-formed UTF-8 sequence by one U+FFFD (maximal subparts, as browsers decode), or
// returns false and leaves `out` untouched when `text` is already well-formed.
bool repair_utf8(std::string_view text, std::string& out);

// `bytes` read as UTF-8, every ill-formed piece replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The well-formed UTF-8 character that starts at `pos`, or nothing when the bytes there are not one.
struct Utf8Character {
    char32_t code_point;
    std::size_t length;  // in bytes
};
std::optional<Utf8Character> utf8_character_at(std::string_view text, std::size_t pos);

// The well-formed UTF-8 character that ends at `end`, or nothing when the bytes before it are not one.
std::optional<Utf8Character> utf8_character_before(std::string_view text, std::size_t end);

}  // namespace shell
