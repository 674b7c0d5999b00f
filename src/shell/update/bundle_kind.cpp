#include "shell/update/bundle_kind.hpp"

#include <array>

namespace shell::update {
namespace {

// The packaging step may rewrite the last three bytes in the executable file, so the bytes are
// read at run time (through a volatile copy) rather than folded by the compiler. The array has no
// terminating zero: the marker is exactly 27 bytes.
[[gnu::used]] char const zorvel_bundle_kind_marker[27] = {
    'Z', 'O', 'R', 'V', 'E', 'L', '_', 'B', 'U', 'N', 'D', 'L', 'E', '_',
    'K', 'I', 'N', 'D', '_', 'M', 'A', 'R', 'K', '_', 'A', 'P', 'P',
};

}  // namespace

std::string_view bundle_kind_name(BundleKind kind)
{
    switch (kind) {
    case BundleKind::Deb: return "deb";
    case BundleKind::Rpm: return "rpm";
    case BundleKind::AppImage: return "appimage";
    case BundleKind::Msi: return "msi";
    case BundleKind::Nsis: return "nsis";
    }
    return "unknown";
}

std::optional<BundleKind> bundle_kind_from_marker(std::string_view marker)
{
    if (marker.size() != BUNDLE_MARKER_PREFIX.size() + 3 || !marker.starts_with(BUNDLE_MARKER_PREFIX))
        return std::nullopt;
    auto const code = marker.substr(BUNDLE_MARKER_PREFIX.size());
    if (code == "DEB")
        return BundleKind::Deb;
    if (code == "RPM")
        return BundleKind::Rpm;
    if (code == "APP")
        return BundleKind::AppImage;
    if (code == "MSI")
        return BundleKind::Msi;
    if (code == "NSS")
        return BundleKind::Nsis;
    return std::nullopt;
}

std::optional<BundleKind> current_bundle_kind()
{
    std::array<char, sizeof zorvel_bundle_kind_marker> copy{};
    char const volatile* source = zorvel_bundle_kind_marker;
    for (std::size_t i = 0; i < copy.size(); ++i)
        copy[i] = source[i];
    return bundle_kind_from_marker(std::string_view{copy.data(), copy.size()});
}

}  // namespace shell::update
