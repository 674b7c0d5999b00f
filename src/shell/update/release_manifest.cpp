#include "shell/update/release_manifest.hpp"

#include <fmt/format.h>

#include <set>

#include "shell/net/redact.hpp"

namespace shell::update {
namespace {

bool digits(std::string_view s, std::size_t pos, std::size_t count)
{
    if (pos + count > s.size())
        return false;
    for (std::size_t i = pos; i < pos + count; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

int number(std::string_view s, std::size_t pos, std::size_t count)
{
    int n = 0;
    for (std::size_t i = pos; i < pos + count; ++i)
        n = n * 10 + (s[i] - '0');
    return n;
}

// The parser's own message, without exceptions on the normal path: parse once more with them on.
std::string describe_json_syntax_error(std::string_view body)
{
    try {
        JsonValue const ignored = JsonValue::parse(body.begin(), body.end());
    } catch (JsonValue::exception const& e) {
        return e.what();
    }
    return "expected a JSON document";
}

bool is_leap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

Result<std::string> read_string(JsonValue const& object, char const* key)
{
    auto const& value = object.at(key);
    if (!value.is_string())
        return fail(fmt::format("invalid type: {}, expected a string for `{}`", value.type_name(), key));
    return value.get<std::string>();
}

Result<ReleasePackage> read_package(JsonValue const& entry, std::string_view key)
{
    if (!entry.is_object())
        return fail(fmt::format("invalid type: {}, expected an object for platform `{}`", entry.type_name(), key));
    for (char const* field : {"url", "signature"})
        if (!entry.contains(field))
            return fail(fmt::format("missing field `{}` in platform `{}`", field, key));
    auto url_text = read_string(entry, "url");
    if (!url_text)
        return std::unexpected{url_text.error()};
    auto url = ParsedUrl::parse(*url_text);
    if (!url)  // the endpoint's text: without the user information, query and fragment it may hold
        return fail(fmt::format("invalid URL: \"{}\"", http::redact_url(*url_text)));
    auto signature = read_string(entry, "signature");
    if (!signature)
        return std::unexpected{signature.error()};
    return ReleasePackage{std::move(*url), std::move(*signature)};
}

}  // namespace

std::string_view strip_leading_v(std::string_view text)
{
    while (text.starts_with('v'))
        text.remove_prefix(1);
    return text;
}

Result<void> check_rfc3339(std::string_view s)
{
    // YYYY-MM-DD('T'|'t'|' ')hh:mm:ss[.fraction]('Z'|'z'|(+|-)hh:mm)
    auto const bad = [&](std::string_view why) {
        return fail(fmt::format("`{}` is not an RFC 3339 date-time: {}", s, why));
    };
    if (!(digits(s, 0, 4) && s.size() > 4 && s[4] == '-' && digits(s, 5, 2) && s.size() > 7 && s[7] == '-' &&
          digits(s, 8, 2)))
        return bad("expected a date YYYY-MM-DD");
    int const year = number(s, 0, 4);
    int const month = number(s, 5, 2);
    int const day = number(s, 8, 2);
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return bad("month out of range");
    int const month_days = kDays[month - 1] + (month == 2 && is_leap(year) ? 1 : 0);
    if (day < 1 || day > month_days)
        return bad("day out of range");
    if (s.size() <= 10 || (s[10] != 'T' && s[10] != 't' && s[10] != ' '))
        return bad("expected a time after the date");
    if (!(digits(s, 11, 2) && s.size() > 13 && s[13] == ':' && digits(s, 14, 2) && s.size() > 16 && s[16] == ':' &&
          digits(s, 17, 2)))
        return bad("expected a time hh:mm:ss");
    if (number(s, 11, 2) > 23 || number(s, 14, 2) > 59 || number(s, 17, 2) > 60)
        return bad("time out of range");
    std::size_t pos = 19;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        std::size_t const start = pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9')
            ++pos;
        if (pos == start)
            return bad("empty fraction of a second");
    }
    if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z') && pos + 1 == s.size())
        return {};
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-') && digits(s, pos + 1, 2) && s.size() > pos + 3 &&
        s[pos + 3] == ':' && digits(s, pos + 4, 2) && s.size() == pos + 6) {
        if (number(s, pos + 1, 2) > 23 || number(s, pos + 4, 2) > 59)
            return bad("offset out of range");
        return {};
    }
    return bad("expected a time zone offset");
}

Result<ManifestDocument> parse_manifest_json(std::string_view body)
{
    std::set<std::string> top_level_keys;
    std::optional<std::string> duplicate;
    bool too_deep = false;
    auto const watch = [&](int depth, JsonValue::parse_event_t event, JsonValue& parsed) {
        // Nothing is built below a refused level, so a deeply nested body cannot exhaust the stack when
        // the value is later copied or destroyed.
        if ((event == JsonValue::parse_event_t::object_start || event == JsonValue::parse_event_t::array_start) &&
            depth >= static_cast<int>(MANIFEST_MAX_DEPTH)) {
            too_deep = true;
            return false;
        }
        if (event == JsonValue::parse_event_t::key && depth == 1 && !duplicate) {
            auto key = parsed.get<std::string>();
            if (!top_level_keys.insert(key).second)
                duplicate = std::move(key);
        }
        return true;
    };
    JsonValue json = JsonValue::parse(body.begin(), body.end(), watch, /*allow_exceptions=*/false);
    if (too_deep)
        return fail(fmt::format("the release manifest nests deeper than {} levels", MANIFEST_MAX_DEPTH));
    if (json.is_discarded())
        return fail(describe_json_syntax_error(body));
    return ManifestDocument{std::move(json), std::move(duplicate)};
}

Result<ReleaseManifest> ReleaseManifest::from_document(ManifestDocument const& document)
{
    JsonValue const& json = document.json;
    if (!json.is_object())
        return fail(fmt::format("invalid type: {}, expected the release manifest object", json.type_name()));
    if (document.duplicate_field)
        return fail(fmt::format("duplicate field `{}`", *document.duplicate_field));

    ReleaseManifest manifest;
    bool const has_version = json.contains("version");
    bool const has_name = json.contains("name");
    // `name` is the same field under a second name, so giving both names it twice.
    if (has_version && has_name)
        return fail("duplicate field `version`");
    if (!has_version && !has_name)
        return fail("missing field `version`");
    auto version_text = read_string(json, has_version ? "version" : "name");
    if (!version_text)
        return std::unexpected{version_text.error()};
    auto version = SemVer::parse(strip_leading_v(*version_text));
    if (!version)
        return std::unexpected{version.error()};
    manifest.version = std::move(*version);

    if (json.contains("notes") && !json.at("notes").is_null()) {
        auto notes = read_string(json, "notes");
        if (!notes)
            return std::unexpected{notes.error()};
        manifest.notes = std::move(*notes);
    }
    if (json.contains("pub_date") && !json.at("pub_date").is_null()) {
        auto date = read_string(json, "pub_date");
        if (!date)
            return std::unexpected{date.error()};
        if (auto checked = check_rfc3339(*date); !checked)
            return fail(fmt::format("invalid value for `pub_date`: {}", checked.error().text()));
        manifest.pub_date = std::move(*date);
    }

    if (auto const platforms = json.find("platforms"); platforms != json.end()) {
        if (!platforms->is_object())
            return fail(fmt::format("invalid type: {}, expected an object for `platforms`", platforms->type_name()));
        std::map<std::string, ReleasePackage> entries;
        for (auto const& [key, entry] : platforms->items()) {
            auto package = read_package(entry, key);
            if (!package)
                return std::unexpected{package.error()};
            entries.emplace(key, std::move(*package));
        }
        manifest.platforms = std::move(entries);
        return manifest;
    }

    if (!json.contains("url") || json.at("url").is_null())
        return fail("the `url` field was not set on the updater response");
    if (!json.contains("signature") || json.at("signature").is_null())
        return fail("the `signature` field was not set on the updater response");
    auto flat = read_package(json, "(top level)");
    if (!flat)
        return std::unexpected{flat.error()};
    manifest.flat = std::move(*flat);
    return manifest;
}

std::vector<std::string> platform_keys(std::string_view target, std::string_view arch,
                                       std::optional<std::string_view> bundle_kind)
{
    std::vector<std::string> keys;
    if (bundle_kind)
        keys.push_back(fmt::format("{}-{}-{}", target, arch, *bundle_kind));
    keys.push_back(fmt::format("{}-{}", target, arch));
    return keys;
}

Result<ReleasePackage> choose_package(ReleaseManifest const& manifest, std::vector<std::string> const& keys)
{
    if (!manifest.platforms) {
        if (manifest.flat)
            return *manifest.flat;
        return fail("the `url` field was not set on the updater response");
    }
    for (auto const& key : keys)
        if (auto const it = manifest.platforms->find(key); it != manifest.platforms->end())
            return it->second;
    std::string list;
    for (auto const& key : keys)
        list += fmt::format("{}\"{}\"", list.empty() ? "" : ", ", key);
    return fail(
        fmt::format("None of the fallback platforms `[{}]` were found in the response `platforms` object", list));
}

}  // namespace shell::update
