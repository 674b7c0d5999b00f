// Error-text redaction. The input is a template of prose and URLs; the target fills in secrets and
// checks that no secret that is a URL's user name, password, query or fragment survives, while the
// same secrets in prose before the first URL do.
//
// What counts as a URL in a text must be settled first, or the check would accuse the redactor of
// the text's own ambiguity ("a://bhttps://u:p@h" is one URL whose path holds "https://u:p@h"). So
// the target builds the text from pieces whose roles are fixed: each URL starts after a character
// that ends an embedded URL (white space, quotation mark, angle bracket) or at the start, holds no
// such character, and its user information and host hold none of "/", "\", "?", "#" and "@", so every
// reading agrees where its user information, query and fragment are.
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "shell/net/redact.hpp"

namespace {

// Bytes that never occur in the pieces the input gives, so that a secret cannot be forged.
constexpr char kSecretMark = '\x7F';

bool ends_url(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '"' || c == '\'' ||
           c == '<' || c == '>';
}

class Reader {
public:
    explicit Reader(std::string_view input) : m_input{input} {}
    bool done() const { return m_pos >= m_input.size(); }
    unsigned char byte() { return done() ? 0 : static_cast<unsigned char>(m_input[m_pos++]); }
    // A run of up to 15 bytes without the secret mark and without the excluded characters; in a URL
    // also without the characters that end one.
    std::string piece(std::string_view excluded, bool in_url = true)
    {
        std::size_t const length = byte() & 0x0F;
        std::string out;
        for (std::size_t i = 0; i < length && !done(); ++i) {
            char const c = static_cast<char>(byte());
            if (c != kSecretMark && excluded.find(c) == std::string_view::npos && !(in_url && ends_url(c)))
                out += c;
        }
        return out;
    }

private:
    std::string_view m_input;
    std::size_t m_pos{0};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Reader in{fuzz::as_text(data, size)};
    std::string text;
    std::vector<std::string> hidden;   // must not survive
    std::vector<std::string> visible;  // prose: must survive
    int counter = 0;
    auto secret = [&] { return std::string{kSecretMark} + "S" + std::to_string(counter++) + kSecretMark; };

    while (!in.done()) {
        unsigned char const shape = in.byte();
        if ((shape & 0x01) == 0) {
            // Prose, anything but a secret mark; a secret in it, set apart so that no URL of the
            // prose can take it in, stays.
            if (shape & 0x02) {
                visible.push_back(secret());
                text += visible.back() + ' ';
            }
            text += in.piece("", false);
            if (!text.empty() && !ends_url(text.back()))
                text += ' ';
            continue;
        }
        // scheme://[user[:password]@]host[path][?query][#fragment]
        std::string scheme = in.piece(":/\\?#@!$&()*,;=[]^`{|}~%");
        if (scheme.empty() || !((scheme[0] | 0x20) >= 'a' && (scheme[0] | 0x20) <= 'z'))
            scheme.insert(0, "h");
        for (char& c : scheme)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'))
                c = 'x';
        text += scheme + "://";
        if (shape & 0x02) {
            hidden.push_back(secret());
            text += in.piece(":/\\?#@") + hidden.back();
            if (shape & 0x04) {
                hidden.push_back(secret());
                text += ":" + in.piece("/\\?#@") + hidden.back();
            }
            text += '@';
        }
        text += in.piece("/\\?#@");
        if (shape & 0x08)
            text += "/" + in.piece("?#");
        if (shape & 0x10) {
            hidden.push_back(secret());
            text += "?" + in.piece("#") + hidden.back() + in.piece("");
        }
        if (shape & 0x20) {
            hidden.push_back(secret());
            text += "#" + in.piece("") + hidden.back() + in.piece("");
        }
        // What ends this URL.
        text += "\" <>'\n"[(shape >> 6) % 6];
    }

    std::string const redacted = shell::http::redact_urls_in(text);
    for (auto const& s : hidden)
        FUZZ_CHECK(redacted.find(s) == std::string::npos);
    // Prose before anything that may start a URL survives. From a URL on, the redactor may drop more
    // than the URL: a URL may hold blanks and quotes, so it cannot tell where one ends, and it drops the
    // rest of the text from a query or fragment on.
    std::size_t const dropped_from = text.find_first_of(":?#");
    for (auto const& s : visible)
        if (text.find(s) < dropped_from)
            FUZZ_CHECK(redacted.find(s) != std::string::npos);
    return 0;
}
