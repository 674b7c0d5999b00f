// The default window icon: 32 by 32 RGBA pixels of static data.
#pragma once
#include <array>
#include <cstdint>

inline constexpr int DEFAULT_ICON_SIZE = 32;
extern std::array<std::uint8_t, DEFAULT_ICON_SIZE * DEFAULT_ICON_SIZE * 4> const DEFAULT_ICON_RGBA;
