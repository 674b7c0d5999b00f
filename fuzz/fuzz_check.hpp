// What every fuzz target shares: the invariant check, which aborts so that the engine keeps the
// input, and splitting one input into the several texts a target needs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition);                     \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

namespace fuzz {

inline std::string_view as_text(std::uint8_t const* data, std::size_t size)
{
    return {reinterpret_cast<char const*>(data), size};
}

// The text before the first `separator` and the text after it; without one, all of it and nothing.
inline std::pair<std::string_view, std::string_view> split_once(std::string_view text, char separator)
{
    auto const at = text.find(separator);
    if (at == std::string_view::npos)
        return {text, {}};
    return {text.substr(0, at), text.substr(at + 1)};
}

// Well-formed UTF-8 by the Unicode standard's table (no overlong forms, surrogates or code points
// beyond U+10FFFF), written here apart from the code under test.
inline bool is_valid_utf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        auto const b0 = static_cast<unsigned char>(text[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF)
            length = 2;
        else if (b0 == 0xE0)
            length = 3, low = 0xA0;
        else if (b0 >= 0xE1 && b0 <= 0xEC)
            length = 3;
        else if (b0 == 0xED)
            length = 3, high = 0x9F;
        else if (b0 >= 0xEE && b0 <= 0xEF)
            length = 3;
        else if (b0 == 0xF0)
            length = 4, low = 0x90;
        else if (b0 >= 0xF1 && b0 <= 0xF3)
            length = 4;
        else if (b0 == 0xF4)
            length = 4, high = 0x8F;
        else
            return false;
        if (text.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            auto const b = static_cast<unsigned char>(text[i + k]);
            unsigned char const lo = k == 1 ? low : 0x80;
            unsigned char const hi = k == 1 ? high : 0xBF;
            if (b < lo || b > hi)
                return false;
        }
        i += length;
    }
    return true;
}

inline bool is_printable_ascii(std::string_view text)
{
    for (char c : text)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

}  // namespace fuzz
