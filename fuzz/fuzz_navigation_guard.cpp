// The navigation-guard section. A section that is accepted gives a normalised plain domain and allow
// patterns inside it, each admitting the hosts it names; a refused one gives a one-line, well-formed
// UTF-8 text. The guard lets every host outside its domain and every other scheme through. The
// input is the JSON of the section, then optionally "\n" and a host to ask the guard about.
#include "fuzz_check.hpp"
#include "lib/navigation_guard.hpp"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto const [json_text, probe] = fuzz::split_once(fuzz::as_text(data, size), '\n');
    shell::JsonValue section = shell::JsonValue::parse(json_text, nullptr, false);
    if (section.is_discarded())
        return 0;
    shell::PluginSettings settings;
    settings.emplace("zorvel-navigation", std::move(section));

    auto guard = navigation_guard(settings);
    if (!guard) {
        std::string const& text = guard.error().text();
        FUZZ_CHECK(text.starts_with("plugins.zorvel-navigation: "));
        FUZZ_CHECK(fuzz::is_valid_utf8(text));
        for (char c : text)
            FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
        return 0;
    }
    FUZZ_CHECK(guard->has_value());
    navigation::NavigationGuard const& g = **guard;
    FUZZ_CHECK(!g.guarded_domain.empty());
    // Normalised once: a second trailing dot stays, and so does the domain that keeps it.
    FUZZ_CHECK(g.guarded_domain ==
               navigation::normalize_host(settings.at("zorvel-navigation")["guardedDomain"].get<std::string>()));
    FUZZ_CHECK(!g.allow.empty());
    for (auto const& pattern : g.allow) {
        FUZZ_CHECK(!pattern.text.empty());
        FUZZ_CHECK(pattern.text.find('*') == std::string::npos);
        FUZZ_CHECK(pattern.text == g.guarded_domain || navigation::is_strict_subdomain(pattern.text, g.guarded_domain));
        if (pattern.kind == navigation::HostPattern::Kind::Exact) {
            FUZZ_CHECK(g.allows("https", pattern.text));
            FUZZ_CHECK(g.allows("http", pattern.text));
        } else {
            FUZZ_CHECK(g.allows("https", "a." + pattern.text));
            FUZZ_CHECK(!pattern.matches(pattern.text));
        }
    }

    // The guard normalises the host it is asked about.
    std::string const host = navigation::normalize_host(probe);
    FUZZ_CHECK(g.allows("mailto", probe));
    FUZZ_CHECK(g.allows("https", std::nullopt));
    bool named = false;
    for (auto const& pattern : g.allow)
        named = named || pattern.matches(host);
    if (host == g.guarded_domain || navigation::is_strict_subdomain(host, g.guarded_domain))
        FUZZ_CHECK(g.allows("https", probe) == named);
    else
        FUZZ_CHECK(g.allows("https", probe));
    return 0;
}
