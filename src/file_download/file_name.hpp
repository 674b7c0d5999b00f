// The name under which a download is saved, and the text helpers it is made with.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace file_download {

// The name used whenever the derived name comes out empty.
inline constexpr std::string_view FALLBACK_FILE_NAME = "download";

// The save name: the Content-Disposition file name (plain "filename", or the percent-encoded
// "filename*" form, which wins and ends the scan) when the header sets one, else the last segment of
// the URL path, percent-decoded. Reduced to its last "/" or "\" component, unsafe characters
// replaced, white space trimmed, trailing dots and blanks removed; never empty. A name longer than
// MAX_FILE_NAME_BYTES has its stem shortened and keeps its extension. `content_disposition` is the
// header's value as received: its bytes are read as UTF-8 here, each ill-formed piece as U+FFFD.
std::string file_name(std::optional<std::string_view> content_disposition, std::string_view url_path);

// "%XX" escapes decoded ("+" stays), the bytes then read as UTF-8 with replacement characters.
std::string percent_decode(std::string_view text);

// Every control character, every bidirectional formatting character (U+200E, U+200F, U+202A to
// U+202E, U+2066 to U+2069) and each of < > : " | ? * replaced by "_"; the character count is kept.
// Each byte that is not part of well-formed UTF-8 counts as one character and is replaced too.
std::string sanitize(std::string_view text);

}  // namespace file_download
