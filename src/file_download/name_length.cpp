#include "file_download/name_length.hpp"

#include "shell/base/text_encoding.hpp"

namespace file_download {

namespace {

// The longest start of `text` of at most `limit` bytes that does not end inside a well-formed UTF-8
// character. Each byte that is not part of one is a character of its own.
std::string_view cut_at_character(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    // A character that the byte at `limit` belongs to starts at most three bytes before it.
    for (std::size_t back = 1; back <= 3 && back <= limit; ++back) {
        if (auto const character = shell::utf8_character_at(text, limit - back))
            return text.substr(0, character->length > back ? limit - back : limit);
    }
    return text.substr(0, limit);
}

}  // namespace

std::string fit_file_name(std::string_view name, std::string_view tag)
{
    std::size_t const dot = name.rfind('.');
    // The extension is kept when it leaves room for at least one character of the stem.
    constexpr std::size_t kLongestCharacter = 4;
    bool const has_extension = dot != std::string_view::npos && dot != 0 &&
                               name.size() - dot + tag.size() + kLongestCharacter <= MAX_FILE_NAME_BYTES;
    std::string_view const stem = has_extension ? name.substr(0, dot) : name;
    std::string_view const extension = has_extension ? name.substr(dot) : std::string_view{};

    std::size_t const room = MAX_FILE_NAME_BYTES - tag.size() - extension.size();
    std::string out{cut_at_character(stem, room)};
    out += tag;
    out += extension;
    return out;
}

}  // namespace file_download
