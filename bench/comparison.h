#pragma once
// What every benchmark program shares: the "--tiny" switch that CI uses, and
// the closing table that sets each of our figures beside the figure of a
// reference measured in the same run, with the ratio and the target.

#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

// One figure of one benchmark run: a counter of the run (a rate such as
// "items_per_second", or a value the benchmark set), or, without a counter,
// the real time of one iteration in seconds.
struct figure_t {
    std::string benchmark;
    std::string counter;
};

// How a figure is printed: multiplied by `scale`, followed by `unit`.
struct unit_t {
    double scale;
    std::string name;
};

// Ours against the reference. The ratio is always ours / reference; the target
// is met when the ratio reaches `min_ratio` (where it is above 0), stays at or
// below `max_ratio` (where it is above 0), and our figure, in printed units,
// stays at or below `max_ours` (where it is above 0).
struct comparison_t {
    std::string title;
    figure_t ours;
    figure_t reference;
    unit_t unit;
    double min_ratio = 0;
    double max_ours = 0;
    double max_ratio = 0;
};

// Initialises Google Benchmark from the command line and removes "--tiny" from
// it, and raises the log threshold to Notice; true when "--tiny" was given: every benchmark then runs once with a tiny input,
// which keeps it working without timing anything. The tiny run is kept by a
// keeper (tests/support/keeper.h) with its time limit.
bool bench_init(int& argc, char** argv);

// Registers `function` (called with the state and `args`) under `name`; with
// "--tiny" it runs a single iteration.
template <typename Function, typename... Args>
benchmark::internal::Benchmark* bench_register(const std::string& name, bool tiny, Function function, Args&&... args)
{
    auto* bench = benchmark::RegisterBenchmark(name.c_str(), function, std::forward<Args>(args)...);
    return tiny ? bench->Iterations(1) : bench;
}

// Runs the registered benchmarks, then prints the table of the comparisons (our
// figure, the reference's, the ratio and the target with "met" or "MISSED";
// with `tiny` nothing is judged). Returns 1 when a benchmark failed, else 0.
int bench_run(const std::vector<comparison_t>& comparisons, bool tiny);
