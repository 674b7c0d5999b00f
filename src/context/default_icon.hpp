// The default window icon: 32 by 32 RGBA pixels of static data.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr int DEFAULT_ICON_SIZE = 32;
inline constexpr std::size_t DEFAULT_ICON_BYTES = DEFAULT_ICON_SIZE * DEFAULT_ICON_SIZE * 4;  // RGBA
extern std::array<std::uint8_t, DEFAULT_ICON_BYTES> const DEFAULT_ICON_RGBA;
