// Reading bytes as UTF-8 text, with every malformed piece replaced.
#pragma once
#include <string>
#include <string_view>

namespace file_download {

// `bytes` as UTF-8 with every maximal invalid subsequence replaced by one U+FFFD (the maximal-subpart
// substitution), so the result is always well-formed.
std::string utf8_lossy(std::string_view bytes);

}  // namespace file_download
