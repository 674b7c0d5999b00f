// Edge coverage for the fuzzing engine from GCC's instrumentation.
//
// GCC's -fsanitize-coverage=trace-pc calls __sanitizer_cov_trace_pc() at every basic block, but
// gives the engine no counter table. This file keeps one: each call site's return address, hashed,
// selects an 8-bit counter, and the table is registered with the engine before main runs. The
// engine itself defines the integer comparison hooks of trace-cmp, which guide its mutations; the
// floating-point ones are left empty here.
#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);

namespace {

// Large enough that distinct edges of the parsers seldom share a counter, small enough that the
// engine's per-run scan of the table stays cheap.
constexpr std::size_t COUNTER_BITS = 18;
constexpr std::size_t COUNTER_COUNT = std::size_t{1} << COUNTER_BITS;

alignas(4096) std::uint8_t edge_counters[COUNTER_COUNT];

// Runs before main (and so before the engine reads its modules) without a constructor of an object
// whose order against other translation units would matter.
__attribute__((constructor)) void register_counters()
{
    __sanitizer_cov_8bit_counters_init(edge_counters, edge_counters + COUNTER_COUNT);
}

}  // namespace

// Not instrumented itself (see CMakeLists.txt): a call from here would recurse.
extern "C" void __sanitizer_cov_trace_pc()
{
    auto const pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    // Fibonacci hashing spreads nearby call sites over the whole table.
    auto const slot = (pc * 0x9E3779B97F4A7C15ull) >> (64 - COUNTER_BITS);
    std::uint8_t& counter = edge_counters[slot];
    // Saturating, so that a hot loop does not wrap back to "never seen".
    if (counter != 0xFF)
        ++counter;
}

// GCC's trace-cmp also reports floating-point comparisons, which the engine has no use for.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
