// Timing and texts of the update checker.
#pragma once
#include <chrono>
#include <string_view>

namespace updater {

// The product waits this long before its first pass; test builds set their own through
// build_constants::update_start_delay, which is what spawn() uses.
inline constexpr std::chrono::seconds UPDATE_START_DELAY{60};
// From the end of one pass to the start of the next.
inline constexpr std::chrono::seconds UPDATE_INTERVAL{21600};
// Bounds each manifest request of the update service.
inline constexpr std::chrono::seconds UPDATE_TOTAL_TIMEOUT{30};
// Bounds the package download of a found update.
inline constexpr std::chrono::seconds UPDATE_DOWNLOAD_TIMEOUT{1200};
// Start of the standard-error line of a failed pass.
inline constexpr std::string_view UPDATE_FAILED_PREFIX = "update check failed: ";

}  // namespace updater
