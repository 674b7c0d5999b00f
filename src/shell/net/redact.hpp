// URLs made safe for error texts: a URL's user information, query and fragment can carry credentials.
#pragma once
#include <string>
#include <string_view>

namespace shell::http {

// `url` without its user information, query and fragment ("https://u:p@h/p?sig=1#f" -> "https://h/p").
// Text that is not an absolute URL keeps what precedes its first "?" or "#".
std::string redact_url(std::string_view url);

// `text` with every URL in it redacted as above. A URL starts with "scheme://" or with one of the
// schemes that need no slashes ("https:host"). Since a URL can hold any character, where one ends is
// not known: its authority runs to the first "/" or "\" (so user information with blanks or quotes
// is still found), and from the first "?" or "#" on, the rest of the text is dropped.
std::string redact_urls_in(std::string_view text);

}  // namespace shell::http
