// The percent-encode sets of URL parsing and the byte-wise encoder and decoder built on them.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace shell::url_detail {

// Each set includes every byte above 0x7E, so a UTF-8 sequence is always encoded byte by byte,
// which is exactly the percent-encoding of its code point.
enum class EncodeSet : std::uint8_t {
    C0Control = 1U << 0U,
    Fragment = 1U << 1U,
    Query = 1U << 2U,
    SpecialQuery = 1U << 3U,
    Path = 1U << 4U,
    Userinfo = 1U << 5U,
    Component = 1U << 6U,
};

namespace percent_detail {

constexpr std::array<std::uint8_t, 256> make_table()
{
    std::array<std::uint8_t, 256> table{};
    auto add = [&table](std::uint8_t mask, std::string_view chars) {
        for (char c : chars) {
            table[static_cast<unsigned char>(c)] |= mask;
        }
    };
    constexpr auto fragment = static_cast<std::uint8_t>(EncodeSet::Fragment);
    constexpr auto query = static_cast<std::uint8_t>(EncodeSet::Query);
    constexpr auto special_query = static_cast<std::uint8_t>(EncodeSet::SpecialQuery);
    constexpr auto path = static_cast<std::uint8_t>(EncodeSet::Path);
    constexpr auto userinfo = static_cast<std::uint8_t>(EncodeSet::Userinfo);
    constexpr auto component = static_cast<std::uint8_t>(EncodeSet::Component);
    for (unsigned b = 0; b < 256; ++b) {
        if (b < 0x20 || b > 0x7E) {
            table[b] = 0x7F;  // every set
        }
    }
    add(fragment, " \"<>`");
    add(query | special_query | path | userinfo | component, " \"#<>");
    add(special_query, "'");
    add(path | userinfo | component, "?^`{}");
    add(userinfo | component, "/:;=@[\\]|");
    add(component, "$%&+,");
    return table;
}

inline constexpr std::array<std::uint8_t, 256> table = make_table();

}  // namespace percent_detail

inline bool in_encode_set(unsigned char byte, EncodeSet set)
{
    return (percent_detail::table[byte] & static_cast<std::uint8_t>(set)) != 0;
}

inline void append_percent_encoded_byte(std::string& out, unsigned char byte)
{
    constexpr std::string_view hex = "0123456789ABCDEF";
    char const encoded[3] = {'%', hex[byte >> 4U], hex[byte & 0x0FU]};
    out.append(encoded, 3);
}

// Appends `byte`, percent-encoded when it is in `set`.
inline void append_encoded(std::string& out, char byte, EncodeSet set)
{
    auto const b = static_cast<unsigned char>(byte);
    if (in_encode_set(b, set)) {
        append_percent_encoded_byte(out, b);
    } else {
        out.push_back(byte);
    }
}

inline void append_encoded(std::string& out, std::string_view text, EncodeSet set)
{
    for (char c : text) {
        append_encoded(out, c, set);
    }
}

}  // namespace shell::url_detail
