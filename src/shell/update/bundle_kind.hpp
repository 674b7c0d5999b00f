// The bundle kind of the running program (AppImage, deb, ...), read from a marker that packaging
// writes into the executable.
#pragma once
#include <optional>
#include <string_view>

namespace shell::update {

enum class BundleKind { Deb, Rpm, AppImage, Msi, Nsis };

// "deb", "rpm", "appimage", "msi", "nsis".
std::string_view bundle_kind_name(BundleKind kind);

// A marker is a fixed 24-byte prefix followed by a three-letter code; anything else means that the
// kind is not known.
std::optional<BundleKind> bundle_kind_from_marker(std::string_view marker);

// The marker built into this program.
std::optional<BundleKind> current_bundle_kind();

inline constexpr std::string_view BUNDLE_MARKER_PREFIX = "ZORVEL_BUNDLE_KIND_MARK_";

}  // namespace shell::update
