#pragma once

#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <benchmark/benchmark.h>

/// What the benchmark binaries share around their benchmarks: the untimed mode that
/// callgrind counts (`--calls WAY N`), and the run of the registered benchmarks.
namespace TamselFacade::Benchmarks {

/// A count from the command line; nothing for text that is not one.
[[nodiscard]] inline std::optional<unsigned long> parseCount(std::string_view text) noexcept {
    unsigned long count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return count;
}

/// Makes `call` once, to warm it up, then `count` times: callgrind's counts of two values of
/// `count` differ by those calls alone. A template, so that no indirect call is counted.
template <typename Call>
void repeatCalls(unsigned long count, Call&& call) {
    call();
    for (unsigned long i = 0; i < count; ++i) {
        call();
    }
}

/// Google Benchmark's main, for the benchmarks registered so far.
inline int runBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return EXIT_FAILURE;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return EXIT_SUCCESS;
}

}  // namespace TamselFacade::Benchmarks
