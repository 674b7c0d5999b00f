#include "file_download/utf8.hpp"

#include <cstddef>

namespace file_download {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at the start of `s` (1 to 4), or 0 when it is malformed; on 0,
// `*maximal` is the length of the maximal subpart that one U+FFFD replaces.
std::size_t sequence_length(std::string_view s, std::size_t* maximal)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char const lead = byte(0);
    *maximal = 1;
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // The second byte has a narrowed range for some leads; the rest are plain continuation bytes.
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= s.size())
            return 0;
        unsigned char const b = byte(i);
        unsigned char const lo = i == 1 ? low : 0x80;
        unsigned char const hi = i == 1 ? high : 0xBF;
        if (b < lo || b > hi)
            return 0;
        *maximal = i + 1;
    }
    return length;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        std::size_t maximal = 1;
        std::size_t const length = sequence_length(bytes, &maximal);
        if (length == 0) {
            out += kReplacement;
            bytes.remove_prefix(maximal);
        } else {
            out += bytes.substr(0, length);
            bytes.remove_prefix(length);
        }
    }
    return out;
}

}  // namespace file_download
