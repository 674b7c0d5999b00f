// The launch limit: a burst allowance that comes back only while nobody is being refused.
#include "shell/desktop/launch_limit.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

namespace {

using namespace std::chrono_literals;
using shell::Admission;
using shell::LaunchLimit;
using shell::LaunchRule;

constexpr LaunchRule kRule{20, 3s};

// An arbitrary start: the limit must not care where the clock begins.
LaunchLimit::Clock::time_point const kStart = LaunchLimit::Clock::time_point{} + 1000h;

struct Tally {
    int started{0};
    int reported{0};
    int refused{0};
    void add(Admission admission)
    {
        started += admission == Admission::Start;
        reported += admission == Admission::RefuseFirst;
        refused += admission != Admission::Start;
    }
};

// Asks `count` times, `gap` apart, starting at `from`; returns the time of the last request.
LaunchLimit::Clock::time_point ask(LaunchLimit& limit, Tally& tally, int count, LaunchLimit::Clock::duration gap,
                                   LaunchLimit::Clock::time_point from)
{
    auto now = from;
    for (int n = 0; n < count; ++n) {
        if (n > 0)
            now += gap;
        tally.add(limit.admit(now));
    }
    return now;
}

TEST(LaunchLimit, TheBurstStartsAndTheFirstRefusalAloneIsReported)
{
    LaunchLimit limit{kRule};
    for (int n = 0; n < 20; ++n)
        EXPECT_EQ(limit.admit(kStart), Admission::Start) << n;
    EXPECT_EQ(limit.admit(kStart), Admission::RefuseFirst);
    EXPECT_EQ(limit.admit(kStart + 1ms), Admission::Refuse);
    EXPECT_EQ(limit.admit(kStart + 2s), Admission::Refuse);
}

struct FloodCase {
    std::string_view name;
    LaunchLimit::Clock::duration gap;
    int started;
};

// Ten thousand requests at a steady pace: faster than one per refill period, only the burst and what
// comes back while it is being spent; at one per period or slower, every one (a person's pace).
FloodCase const kFloods[] = {
    {"all_at_once", 0s, 20},
    {"one_per_millisecond", 1ms, 20},
    {"one_per_100_ms", 100ms, 20},
    // Spending one per 1.5 s while one comes back per 3 s: the burst lasts 39 requests, then the
    // wait starts over at every refusal.
    {"one_per_half_period", 1500ms, 39},
    {"one_per_two_thirds_of_a_period", 2s, 58},
    // Hardly faster than what comes back: the burst outlasts ten thousand requests.
    {"just_under_one_per_period", 3s - 1ms, 10000},
    {"one_per_period", 3s, 10000},
    {"one_per_minute", 60s, 10000},
};

class LaunchLimitFlood : public testing::TestWithParam<FloodCase> {};

TEST_P(LaunchLimitFlood, StartsOnlyWhatThePaceAllows)
{
    LaunchLimit limit{kRule};
    Tally tally;
    ask(limit, tally, 10000, GetParam().gap, kStart);
    EXPECT_EQ(tally.started, GetParam().started);
    EXPECT_EQ(tally.reported, tally.refused > 0 ? 1 : 0) << "one report per burst of refusals";
}

INSTANTIATE_TEST_SUITE_P(Table, LaunchLimitFlood, testing::ValuesIn(kFloods),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(LaunchLimit, APauseAfterRefusalsGivesBackOnePerPeriod)
{
    LaunchLimit limit{kRule};
    Tally flood;
    auto const last = ask(limit, flood, 100, 10ms, kStart);
    ASSERT_EQ(flood.started, 20);

    // Not quite a period after the last refusal: still refused, and the wait starts over.
    EXPECT_EQ(limit.admit(last + 3s - 1ns), Admission::Refuse);
    auto const refused_at = last + 3s - 1ns;
    EXPECT_EQ(limit.admit(refused_at + 3s - 1ns), Admission::Refuse);
    auto const later = refused_at + 3s - 1ns;

    // A whole period without a request: one comes back, and a refusal after it is a new burst.
    EXPECT_EQ(limit.admit(later + 3s), Admission::Start);
    EXPECT_EQ(limit.admit(later + 3s), Admission::RefuseFirst);

    // Two periods of quiet: two.
    Tally second;
    ask(limit, second, 5, 0s, later + 9s);
    EXPECT_EQ(second.started, 2);
    EXPECT_EQ(second.reported, 1);
}

TEST(LaunchLimit, LongQuietRefillsTheBurstAndNoMore)
{
    LaunchLimit limit{kRule};
    Tally flood;
    auto const last = ask(limit, flood, 100, 0s, kStart);
    ASSERT_EQ(flood.started, 20);

    Tally after_an_hour;
    ask(limit, after_an_hour, 100, 0s, last + 1h);
    EXPECT_EQ(after_an_hour.started, 20) << "time spent full is not saved up";
}

TEST(LaunchLimit, PartOfAPeriodCarriesOverWhileLaunchesStart)
{
    LaunchLimit limit{LaunchRule{2, 3s}};
    EXPECT_EQ(limit.admit(kStart), Admission::Start);
    EXPECT_EQ(limit.admit(kStart + 2s), Admission::Start);  // the refill clock runs from the first one
    EXPECT_EQ(limit.admit(kStart + 2s), Admission::RefuseFirst);
    // The refusal started the wait over at 2 s: 3 s from the first launch is not enough.
    EXPECT_EQ(limit.admit(kStart + 3s), Admission::Refuse);
    EXPECT_EQ(limit.admit(kStart + 6s), Admission::Start);

    LaunchLimit spending{LaunchRule{2, 3s}};
    EXPECT_EQ(spending.admit(kStart), Admission::Start);
    EXPECT_EQ(spending.admit(kStart + 2s), Admission::Start);
    // No refusal in between: the period that began with the first launch ends at 3 s.
    EXPECT_EQ(spending.admit(kStart + 3s), Admission::Start);
    EXPECT_EQ(spending.admit(kStart + 3s), Admission::RefuseFirst);
}

TEST(LaunchLimit, AClockThatGoesBackGivesNothingBack)
{
    LaunchLimit limit{LaunchRule{1, 3s}};
    EXPECT_EQ(limit.admit(kStart), Admission::Start);
    EXPECT_EQ(limit.admit(kStart - 1h), Admission::RefuseFirst);
    EXPECT_EQ(limit.admit(kStart - 1h + 2s), Admission::Refuse);
    EXPECT_EQ(limit.admit(kStart - 1h + 5s), Admission::Start);
}

}  // namespace
