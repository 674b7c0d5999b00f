#include "context/default_icon.hpp"

namespace {

// A rounded indigo tile with a white "Z", drawn at compile time.
constexpr auto draw_icon()
{
    std::array<std::uint8_t, DEFAULT_ICON_BYTES> px{};
    constexpr int n = DEFAULT_ICON_SIZE;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            auto* p = &px[static_cast<std::size_t>((y * n + x) * 4)];
            int dx = x < 6 ? 6 - x : (x > n - 7 ? x - (n - 7) : 0);
            int dy = y < 6 ? 6 - y : (y > n - 7 ? y - (n - 7) : 0);
            bool inside = dx * dx + dy * dy <= 36;
            bool stroke = (y >= 8 && y <= 10 && x >= 8 && x <= 23) || (y >= 21 && y <= 23 && x >= 8 && x <= 23) ||
                          (y > 10 && y < 21 && x + y >= 29 && x + y <= 33);
            if (!inside)
                continue;
            p[0] = stroke ? 255 : 79;
            p[1] = stroke ? 255 : 70;
            p[2] = stroke ? 255 : 229;
            p[3] = 255;
        }
    }
    return px;
}

}  // namespace

constinit std::array<std::uint8_t, DEFAULT_ICON_BYTES> const DEFAULT_ICON_RGBA = draw_icon();
