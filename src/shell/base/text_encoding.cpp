// Percent-decoding and UTF-8 repair.
#include "shell/base/text_encoding.hpp"

#include <optional>

namespace shell {
namespace {

// Length of the well-formed UTF-8 sequence at `pos`, or of its longest ill-formed prefix that a
// decoder replaces by one U+FFFD (returned negated).
int sequence_length(std::string_view text, std::size_t pos)
{
    auto const lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        return 1;
    }
    int needed = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        lower = lead == 0xE0 ? 0xA0 : 0x80;
        upper = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        lower = lead == 0xF0 ? 0x90 : 0x80;
        upper = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return -1;
    }
    for (int seen = 1; seen <= needed; ++seen) {
        if (pos + static_cast<std::size_t>(seen) >= text.size()) {
            return -seen;
        }
        auto const b = static_cast<unsigned char>(text[pos + static_cast<std::size_t>(seen)]);
        if (b < lower || b > upper) {
            return -seen;
        }
        lower = 0x80;
        upper = 0xBF;
    }
    return needed + 1;
}

}  // namespace

int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string percent_decode_bytes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
            hex_digit_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

bool repair_utf8(std::string_view text, std::string& out)
{
    std::optional<std::size_t> first_bad;
    for (std::size_t i = 0; i < text.size();) {
        int const len = sequence_length(text, i);
        if (len < 0) {
            first_bad = i;
            break;
        }
        i += static_cast<std::size_t>(len);
    }
    if (!first_bad) {
        return false;
    }
    out.assign(text.substr(0, *first_bad));
    for (std::size_t i = *first_bad; i < text.size();) {
        int const len = sequence_length(text, i);
        if (len < 0) {
            out.append("\xEF\xBF\xBD");
            i += static_cast<std::size_t>(-len);
        } else {
            out.append(text.substr(i, static_cast<std::size_t>(len)));
            i += static_cast<std::size_t>(len);
        }
    }
    return true;
}

std::optional<Utf8Character> utf8_character_at(std::string_view text, std::size_t pos)
{
    int const length = sequence_length(text, pos);
    if (length < 0)
        return std::nullopt;
    auto const lead = static_cast<unsigned char>(text[pos]);
    // The lead byte keeps 7, 5, 4 or 3 bits; each continuation byte adds 6.
    char32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i)
        code_point = (code_point << 6) | (static_cast<unsigned char>(text[pos + static_cast<std::size_t>(i)]) & 0x3F);
    return Utf8Character{code_point, static_cast<std::size_t>(length)};
}

std::optional<Utf8Character> utf8_character_before(std::string_view text, std::size_t end)
{
    // Continuation bytes never start a character, so the first start found going back is the only one
    // that can end at `end`.
    for (std::size_t length = 1; length <= 4 && length <= end; ++length) {
        if (auto const character = utf8_character_at(text, end - length))
            return character->length == length ? character : std::nullopt;
    }
    return std::nullopt;
}

std::string utf8_lossy(std::string_view bytes)
{
    std::string repaired;
    return repair_utf8(bytes, repaired) ? repaired : std::string{bytes};
}

}  // namespace shell
