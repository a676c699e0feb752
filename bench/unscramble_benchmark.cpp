// The directory restore over the largest directory the format allows.

#include "format.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

namespace {

void restore_largest_directory(benchmark::State& state)
{
    std::vector<std::uint8_t> directory(zema::record_size * 65535);
    for (std::size_t i = 0; i < directory.size(); ++i) {
        // The cast keeps the low byte, so i = 20 gives 260, stored as 4; 13 being odd, all 256
        // values occur before the pattern repeats.
        directory[i] = static_cast<std::uint8_t>(i * 13);
    }
    const auto rotate_count = static_cast<std::uint8_t>(state.range(0));
    for (auto _ : state) {
        // Works in place, so each later pass takes the previous pass's output as input, and no
        // refill is timed.
        zema::unscramble_directory(directory, rotate_count, 0x5A);
        benchmark::DoNotOptimize(directory.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * directory.size()));
}

BENCHMARK(restore_largest_directory)->Arg(0)->Arg(3)->Arg(8)->Arg(9);

} // namespace

BENCHMARK_MAIN();
