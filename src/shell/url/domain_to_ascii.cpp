// Domain to ASCII: UTS #46 processing through ICU plus the URL rules for forbidden code points.
#include <unicode/uidna.h>

#include <climits>
#include <memory>

#include <fmt/format.h>

#include "shell/base/text_encoding.hpp"
#include "shell/url/host_parser.hpp"
#include "shell/url/percent_encoding.hpp"
#include "shell/url/url.hpp"

namespace shell {
namespace {

struct UidnaCloser {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};
using UidnaPtr = std::unique_ptr<UIDNA, UidnaCloser>;

// ICU's UTS #46 objects are immutable after opening and safe to share between threads.
UIDNA const* idna_instance(bool strict)
{
    auto open = [](std::uint32_t options) {
        UErrorCode status = U_ZERO_ERROR;
        UidnaPtr idna{uidna_openUTS46(options, &status)};
        return U_SUCCESS(status) ? std::move(idna) : UidnaPtr{};
    };
    constexpr std::uint32_t kCommon = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII;
    static UidnaPtr const lenient = open(kCommon);
    static UidnaPtr const strict_idna = open(kCommon | UIDNA_USE_STD3_RULES);
    return strict ? strict_idna.get() : lenient.get();
}

// ICU always reports hyphen placement and DNS length problems; outside strict mode they are not
// errors for URLs.
constexpr std::uint32_t kLenientIgnoredErrors = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                                UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_EMPTY_LABEL |
                                                UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// A forbidden domain code point: a forbidden host code point, a C0 control, "%" or DEL.
bool is_forbidden_domain_byte(unsigned char c)
{
    return url_detail::is_forbidden_host_byte(static_cast<char>(c)) || c <= 0x1F || c == '%' || c == 0x7F;
}

bool is_ascii(std::string_view text)
{
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

Result<std::string> uts46_to_ascii(std::string_view domain, bool be_strict)
{
    UIDNA const* idna = idna_instance(be_strict);
    if (idna == nullptr) {
        return fail("cannot open the IDNA converter");
    }
    if (domain.size() > INT_MAX / 8) {
        return fail("domain name too long");
    }
    std::string out(domain.size() * 2 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        int32_t const length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                                      out.data(), static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            out.assign(static_cast<std::size_t>(length) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status)) {
            return fail("IDNA conversion failed");
        }
        std::uint32_t errors = info.errors;
        if (!be_strict) {
            errors &= ~kLenientIgnoredErrors;
        }
        if (errors != 0) {
            return fail("not a valid internationalised domain name");
        }
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return fail("IDNA conversion failed");
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain, bool be_strict)
{
    Result<std::string> result;
    if (!be_strict && is_ascii(domain)) {
        // For ASCII input UTS #46 processing reduces to lower-casing.
        std::string lowered(domain);
        for (char& c : lowered) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        result = std::move(lowered);
    } else {
        std::string repaired;
        std::string_view const text = repair_utf8(domain, repaired) ? std::string_view{repaired} : domain;
        result = uts46_to_ascii(text, be_strict);
    }
    if (!result) {
        return fail(fmt::format("cannot convert the domain \"{}\" to ASCII: {}", domain, result.error().text()));
    }
    if (result->empty()) {
        return fail(fmt::format("the domain \"{}\" is empty in ASCII", domain));
    }
    if (!be_strict) {
        for (char c : *result) {
            if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) {
                return fail(fmt::format("the domain \"{}\" holds a forbidden code point", domain));
            }
        }
    }
    return result;
}

}  // namespace shell
