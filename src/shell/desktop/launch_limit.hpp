// How many launches the desktop is asked for in a row: a burst allowance that comes back over time.
#pragma once
#include <chrono>
#include <optional>

namespace shell {

struct LaunchRule {
    // Launches that may start at once.
    int burst;
    // One launch of the allowance comes back per this much time, but only while no launch is being
    // refused: a caller that keeps asking gets nothing back until it pauses this long.
    std::chrono::steady_clock::duration refill;
};

// Pages open links, files and folders one click at a time, a few in quick succession at most; a
// flood is a script or a wave of failed downloads, and it asks again at once. Twenty at once, then
// one every three seconds is never reached by hand, while a flood of any length starts twenty.
inline constexpr LaunchRule kDesktopLaunchRule{20, std::chrono::seconds{3}};

enum class Admission {
    Start,
    // Refused, and the first refusal since the last launch started: the one to report.
    RefuseFirst,
    Refuse,
};

// The decision alone; the caller reads the clock and keeps the limit behind its own lock.
class LaunchLimit {
public:
    using Clock = std::chrono::steady_clock;

    explicit LaunchLimit(LaunchRule rule) : m_rule{rule}, m_allowance{rule.burst} {}

    LaunchRule const& rule() const { return m_rule; }
    // Whether a launch asked for at `now` may start; a start spends one of the allowance. Times must
    // not go back; one that does counts as no time passed.
    Admission admit(Clock::time_point now);

private:
    void refill(Clock::time_point now);

    LaunchRule m_rule;
    int m_allowance;
    // Since when the allowance has been coming back; unset before the first launch is asked for.
    std::optional<Clock::time_point> m_refill_since;
    bool m_refusing{false};
};

}  // namespace shell
