// Host parsing: IPv6, IPv4 (decimal, octal, hex and shortened forms), opaque hosts and domains.
#include "shell/url/host_parser.hpp"
#include "shell/base/text_encoding.hpp"

#include <array>
#include <cstdint>

#include "shell/url/percent_encoding.hpp"
#include "shell/url/url.hpp"

namespace shell::url_detail {
namespace {

bool is_ascii_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Values above this cannot be part of any address; parsing stops growing them to avoid overflow.
constexpr std::uint64_t kNumberCap = std::uint64_t{1} << 40U;

// One dot-separated part of an IPv4 address: decimal, "0x" hexadecimal or "0" octal.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part)
{
    if (part.empty()) {
        return std::nullopt;
    }
    unsigned radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : part) {
        int const digit = hex_digit_value(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= radix) {
            return std::nullopt;
        }
        if (value < kNumberCap) {
            value = value * radix + static_cast<unsigned>(digit);
        }
    }
    return value;
}

// True when the last label (ignoring one trailing dot) is a number, so the host must be IPv4.
bool ends_in_a_number(std::string_view host)
{
    if (!host.empty() && host.back() == '.') {
        host.remove_suffix(1);
    }
    auto const dot = host.rfind('.');
    std::string_view const last = dot == std::string_view::npos ? host : host.substr(dot + 1);
    if (last.empty()) {
        return false;
    }
    bool all_digits = true;
    for (char c : last) {
        all_digits = all_digits && is_ascii_digit(c);
    }
    return all_digits || parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view host)
{
    if (host.size() > 1 && host.back() == '.') {
        host.remove_suffix(1);
    }
    std::array<std::uint64_t, 4> numbers{};
    std::size_t count = 0;
    while (true) {
        auto const dot = host.find('.');
        std::string_view const part = host.substr(0, dot);
        if (count == numbers.size()) {
            return std::nullopt;
        }
        auto const number = parse_ipv4_number(part);
        if (!number) {
            return std::nullopt;
        }
        numbers[count++] = *number;
        if (dot == std::string_view::npos) {
            break;
        }
        host.remove_prefix(dot + 1);
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255) {
            return std::nullopt;
        }
    }
    std::uint64_t const limit = std::uint64_t{1} << (8U * (5U - count));
    if (numbers[count - 1] >= limit) {
        return std::nullopt;
    }
    std::uint64_t address = numbers[count - 1];
    for (std::size_t i = 0; i + 1 < count; ++i) {
        address += numbers[i] << (8U * (3U - i));
    }
    return static_cast<std::uint32_t>(address);
}

std::string serialise_ipv4(std::uint32_t address)
{
    std::string out;
    out.reserve(15);
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> static_cast<unsigned>(shift)) & 0xFFU);
        if (shift != 0) {
            out.push_back('.');
        }
    }
    return out;
}

using Ipv6Address = std::array<std::uint16_t, 8>;

std::optional<Ipv6Address> parse_ipv6(std::string_view input)
{
    Ipv6Address address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    auto at = [&input](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
    auto const end = input.size();

    if (at(p) == ':') {
        if (at(p + 1) != ':') {
            return std::nullopt;
        }
        p += 2;
        compress = ++piece;
    }
    while (p < end) {
        if (piece == 8) {
            return std::nullopt;
        }
        if (input[p] == ':') {
            if (compress) {
                return std::nullopt;
            }
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && p < end && hex_digit_value(input[p]) >= 0) {
            value = value * 16 + static_cast<unsigned>(hex_digit_value(input[p]));
            ++p;
            ++length;
        }
        if (p < end && input[p] == '.') {
            if (length == 0) {
                return std::nullopt;
            }
            p -= length;
            if (piece > 6) {
                return std::nullopt;
            }
            int numbers_seen = 0;
            while (p < end) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (input[p] == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return std::nullopt;
                    }
                }
                if (p >= end || !is_ascii_digit(input[p])) {
                    return std::nullopt;
                }
                while (p < end && is_ascii_digit(input[p])) {
                    auto const number = static_cast<unsigned>(input[p] - '0');
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return std::nullopt;
                    } else {
                        ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255) {
                        return std::nullopt;
                    }
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) {
                    ++piece;
                }
            }
            if (numbers_seen != 4) {
                return std::nullopt;
            }
            break;
        }
        if (p < end && input[p] == ':') {
            ++p;
            if (p >= end) {
                return std::nullopt;
            }
        } else if (p < end) {
            return std::nullopt;
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialise_ipv6(Ipv6Address const& address)
{
    // The first longest run of two or more zero pieces is written as "::".
    std::optional<std::size_t> compress;
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && address[j] == 0) {
            ++j;
        }
        if (j - i > best_length) {
            best_length = j - i;
            compress = i;
        }
        i = j;
    }
    constexpr std::string_view hex = "0123456789abcdef";
    std::string out = "[";
    for (std::size_t i = 0; i < 8; ++i) {
        if (compress && i == *compress) {
            out += i == 0 ? "::" : ":";
            i += best_length - 1;
            continue;
        }
        unsigned const piece = address[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            unsigned const digit = (piece >> static_cast<unsigned>(shift)) & 0xFU;
            if (digit != 0 || started || shift == 0) {
                out.push_back(hex[digit]);
                started = true;
            }
        }
        if (i != 7) {
            out.push_back(':');
        }
    }
    out.push_back(']');
    return out;
}

std::optional<std::string> parse_opaque_host(std::string_view input)
{
    std::string out;
    out.reserve(input.size());
    for (char c : input) {
        if (is_forbidden_host_byte(c)) {
            return std::nullopt;
        }
        append_encoded(out, c, EncodeSet::C0Control);
    }
    return out;
}

}  // namespace

bool is_forbidden_host_byte(char c)
{
    switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
    }
}

std::optional<std::string> parse_host(std::string_view input, HostKind kind)
{
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') {
            return std::nullopt;
        }
        auto const address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) {
            return std::nullopt;
        }
        return serialise_ipv6(*address);
    }
    if (kind == HostKind::Opaque) {
        return parse_opaque_host(input);
    }
    Result<std::string> ascii = input.find('%') == std::string_view::npos
                                    ? domain_to_ascii(input, false)
                                    : domain_to_ascii(percent_decode_bytes(input), false);
    if (!ascii) {
        return std::nullopt;
    }
    if (ends_in_a_number(*ascii)) {
        auto const address = parse_ipv4(*ascii);
        if (!address) {
            return std::nullopt;
        }
        return serialise_ipv4(*address);
    }
    return std::move(*ascii);
}

}  // namespace shell::url_detail
