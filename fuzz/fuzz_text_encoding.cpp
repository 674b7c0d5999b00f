// Text encoding: UTF-8 repair gives well-formed UTF-8, changes nothing that was well-formed, and is
// idempotent; percent-decoding never grows a text and leaves a text without "%" alone.
#include "fuzz_check.hpp"
#include "shell/base/text_encoding.hpp"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const input = fuzz::as_text(data, size);
    bool const valid = fuzz::is_valid_utf8(input);

    std::string const lossy = shell::utf8_lossy(input);
    FUZZ_CHECK(fuzz::is_valid_utf8(lossy));
    FUZZ_CHECK(shell::utf8_lossy(lossy) == lossy);
    if (valid)
        FUZZ_CHECK(lossy == input);
    else
        FUZZ_CHECK(lossy.find("\xEF\xBF\xBD") != std::string::npos);
    // Each replacement stands for at least one byte, and takes three.
    FUZZ_CHECK(lossy.size() <= input.size() * 3);

    std::string repaired = "untouched";
    bool const changed = shell::repair_utf8(input, repaired);
    FUZZ_CHECK(changed == !valid);
    FUZZ_CHECK(changed ? repaired == lossy : repaired == "untouched");

    std::string const decoded = shell::percent_decode_bytes(input);
    FUZZ_CHECK(decoded.size() <= input.size());
    if (input.find('%') == std::string_view::npos)
        FUZZ_CHECK(decoded == input);
    return 0;
}
