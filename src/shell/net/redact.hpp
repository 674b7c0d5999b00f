// URLs made safe for error texts: a URL's user information and query can carry credentials.
#pragma once
#include <string>
#include <string_view>

namespace shell::http {

// `url` without its user information, query and fragment ("https://u:p@h/p?sig=1#f" -> "https://h/p").
std::string redact_url(std::string_view url);

// `text` with every "scheme://..." run in it redacted as above.
std::string redact_urls_in(std::string_view text);

}  // namespace shell::http
