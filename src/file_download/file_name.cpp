#include "file_download/file_name.hpp"

#include <cstddef>

#include "file_download/name_length.hpp"
#include "shell/base/text_encoding.hpp"

namespace file_download {

namespace {

// Characters with the Unicode White_Space property.
bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view s)
{
    while (!s.empty()) {
        auto const first = shell::utf8_character_at(s, 0);
        if (!first || !is_white_space(first->code_point))
            break;
        s.remove_prefix(first->length);
    }
    while (!s.empty()) {
        auto const last = shell::utf8_character_before(s, s.size());
        if (!last || !is_white_space(last->code_point))
            break;
        s.remove_suffix(last->length);
    }
    return s;
}

std::string ascii_lower(std::string_view s)
{
    std::string out{s};
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view strip_outer_quotes(std::string_view s)
{
    while (s.starts_with('"'))
        s.remove_prefix(1);
    while (s.ends_with('"'))
        s.remove_suffix(1);
    return s;
}

// The name a Content-Disposition value sets, if any. ";" splits parts even inside quotation marks.
std::optional<std::string> header_name(std::string_view value)
{
    std::optional<std::string> name;
    for (;;) {
        std::size_t const semicolon = value.find(';');
        std::string_view const part = trim_white_space(value.substr(0, semicolon));
        std::size_t const equals = part.find('=');
        if (equals != std::string_view::npos) {
            std::string const key = ascii_lower(trim_white_space(part.substr(0, equals)));
            std::string_view const param = trim_white_space(part.substr(equals + 1));
            if (key == "filename*") {
                std::size_t const quotes = param.find("''");
                if (quotes != std::string_view::npos)
                    return percent_decode(param.substr(quotes + 2));
            } else if (key == "filename") {
                name = std::string{strip_outer_quotes(param)};
            }
        }
        if (semicolon == std::string_view::npos)
            return name;
        value.remove_prefix(semicolon + 1);
    }
}

// Marks, embeddings, overrides and isolates that reorder how the text around them is shown
// ("invoice\u202Efdp.exe" shows as "invoiceexe.pdf").
bool is_bidi_control(char32_t c)
{
    return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool is_replaced(char32_t c)
{
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' ||
           c == '?' || c == '*' || is_bidi_control(c);
}

}  // namespace

std::string percent_decode(std::string_view text)
{
    return shell::utf8_lossy(shell::percent_decode_bytes(text));
}

std::string sanitize(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        auto const c = shell::utf8_character_at(text, pos);
        // A byte that is not part of well-formed UTF-8 is one character, and not a safe one.
        if (!c || is_replaced(c->code_point))
            out += '_';
        else
            out += text.substr(pos, c->length);
        pos += c ? c->length : 1;
    }
    return out;
}

std::string file_name(std::optional<std::string_view> content_disposition, std::string_view url_path)
{
    std::optional<std::string> name;
    // Header bytes that are not UTF-8 are read with replacement characters, so no name is ill-formed.
    if (content_disposition)
        name = header_name(shell::utf8_lossy(*content_disposition));
    if (!name) {
        std::size_t const slash = url_path.rfind('/');
        name = percent_decode(slash == std::string_view::npos ? url_path : url_path.substr(slash + 1));
    }

    std::string_view last = *name;
    if (std::size_t const cut = last.find_last_of("/\\"); cut != std::string_view::npos)
        last.remove_prefix(cut + 1);

    std::string const clean = sanitize(last);
    std::string_view result = trim_white_space(clean);
    while (result.ends_with('.') || result.ends_with(' '))
        result.remove_suffix(1);

    if (result.empty())
        return std::string{FALLBACK_FILE_NAME};
    return fit_file_name(result);
}

}  // namespace file_download
