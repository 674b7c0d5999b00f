// Release manifests. An accepted manifest has exactly one of the flat entry and the platform table, a
// version that formats back and parses, a checked publication date and package URLs that parse to
// themselves; a document with a member given twice is refused; choosing a package finds the flat
// entry or the first listed key.
#include "fuzz_check.hpp"
#include "shell/update/release_manifest.hpp"

namespace {

void check_package(shell::update::ReleasePackage const& package)
{
    auto again = shell::ParsedUrl::parse(package.url.href());
    FUZZ_CHECK(again && *again == package.url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using namespace shell::update;
    auto document = parse_manifest_json(fuzz::as_text(data, size));
    if (!document)
        return 0;
    auto manifest = ReleaseManifest::from_document(*document);
    if (!manifest)
        return 0;
    FUZZ_CHECK(!document->duplicate_field);
    FUZZ_CHECK(manifest->platforms.has_value() != manifest->flat.has_value());
    auto version = shell::SemVer::parse(manifest->version.to_string());
    FUZZ_CHECK(version && *version == manifest->version);
    if (manifest->pub_date)
        FUZZ_CHECK(check_rfc3339(*manifest->pub_date));
    if (manifest->flat)
        check_package(*manifest->flat);

    auto const keys = platform_keys("linux", "x86_64", "appimage");
    FUZZ_CHECK(keys.size() == 2 && keys[0] == "linux-x86_64-appimage" && keys[1] == "linux-x86_64");
    auto chosen = choose_package(*manifest, keys);
    if (manifest->flat) {
        FUZZ_CHECK(chosen && chosen->url == manifest->flat->url && chosen->signature == manifest->flat->signature);
        return 0;
    }
    for (auto const& [key, package] : *manifest->platforms)
        check_package(package);
    auto const& platforms = *manifest->platforms;
    if (auto first = platforms.find(keys[0]); first != platforms.end())
        FUZZ_CHECK(chosen && chosen->url == first->second.url);
    else if (auto second = platforms.find(keys[1]); second != platforms.end())
        FUZZ_CHECK(chosen && chosen->url == second->second.url);
    else
        FUZZ_CHECK(!chosen);
    return 0;
}
