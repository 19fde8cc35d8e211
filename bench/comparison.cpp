/*
 * Lets every benchmark program share one command line and one report. bench_init must run first:
 * it strips "--tiny", initialises the library and lowers log output. The program then registers
 * its benchmarks, and bench_run executes them through a reporter that prints the usual console
 * output while keeping one run per benchmark name. Each comparison then reads two figures from
 * those kept runs, scales them, and prints one line with the ratio, the targets and a verdict.
 */
#include "bench/comparison.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include <benchmark/benchmark.h>

#include "common/log.h"
#include "tests/support/keeper.h"

namespace {

// The console report as usual, and for every benchmark the run to compare:
// the median of its repetitions when it was repeated, else its one run.
class keeping_reporter_t : public benchmark::ConsoleReporter {
public:
    // With three repetitions, the three iteration runs overwrite each other. The median aggregate
    // then replaces them and marks the name, so later iteration runs of that name no longer
    // override it.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // Failure is sticky: any errored run in any batch makes bench_run return 1.
            failed_ = failed_ || run.error_occurred;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && !medians_.contains(run.run_name.function_name)))
                runs_[run.run_name.function_name] = run;
            if (median)
                medians_.insert(run.run_name.function_name);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The figure, or nothing when its benchmark did not run or failed.
    bool value(const figure_t& figure, double& value) const
    {
        const auto found = runs_.find(figure.benchmark);
        if (found == runs_.end() || found->second.error_occurred || found->second.iterations == 0)
            return false;
        const Run& run = found->second;
        if (figure.counter.empty()) {
            // Time per iteration in seconds: for example, 2.0 s accumulated over 400 iterations
            // gives 0.005.
            value = run.real_accumulated_time / static_cast<double>(run.iterations);
            return true;
        }
        const auto counter = run.counters.find(figure.counter);
        if (counter == run.counters.end())
            return false;
        value = counter->second.value;
        return true;
    }

    bool failed() const { return failed_; }

private:
    std::map<std::string, Run> runs_;
    std::set<std::string> medians_;
    bool failed_ = false;
};

// Only targets above zero appear, joined by ", ". For example, min_ratio 2 and max_ours 50 in ms
// give "ratio >= 2.00, ours <= 50 ms"; no target at all gives an empty string.
std::string target_text(const comparison_t& comparison)
{
    std::string text;
    char part[64];
    if (comparison.min_ratio > 0) {
        std::snprintf(part, sizeof part, "ratio >= %.2f", comparison.min_ratio);
        text = part;
    }
    if (comparison.max_ratio > 0) {
        std::snprintf(part, sizeof part, "ratio <= %.2f", comparison.max_ratio);
        text += (text.empty() ? "" : ", ") + std::string(part);
    }
    if (comparison.max_ours > 0) {
        std::snprintf(part, sizeof part, "ours <= %g %s", comparison.max_ours, comparison.unit.name.c_str());
        text += (text.empty() ? "" : ", ") + std::string(part);
    }
    return text;
}

void print_comparison(const keeping_reporter_t& reporter, const comparison_t& comparison, bool tiny)
{
    double ours = 0;
    double reference = 0;
    // Either figure missing, errored or without iterations makes the whole line "not run".
    if (!reporter.value(comparison.ours, ours) || !reporter.value(comparison.reference, reference)) {
        std::printf("%-50s not run\n", comparison.title.c_str());
        return;
    }
    const double scale = comparison.unit.scale;
    // A zero reference gives ratio 0, which then misses any positive min_ratio.
    const double ratio = reference != 0 ? ours / reference : 0;
    // max_ours is compared after scaling. For example, 0.004 s times 1e3 is 4 ms, which meets a
    // max_ours of 5.
    const bool met = (comparison.min_ratio <= 0 || ratio >= comparison.min_ratio) &&
                     (comparison.max_ratio <= 0 || ratio <= comparison.max_ratio) &&
                     (comparison.max_ours <= 0 || ours * scale <= comparison.max_ours);
    // In a tiny run the figures are still printed, but no verdict is drawn from them.
    const char* verdict = tiny ? "tiny input, not judged" : met ? "met" : "MISSED";
    std::printf("%-50s ours %10.3f  reference %10.3f %-8s ratio %6.2f  target %s: %s\n", comparison.title.c_str(),
                ours * scale, reference * scale, comparison.unit.name.c_str(), ratio,
                target_text(comparison).c_str(), verdict);
}

} // namespace

bool bench_init(int& argc, char** argv)
{
    bool tiny = false;
    int kept = 0;
    // "--tiny" is dropped wherever it appears after the program name, and the other arguments keep
    // their order. For example, {prog, --tiny, --benchmark_filter=x} becomes {prog,
    // --benchmark_filter=x}, with argc 2.
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--tiny") == 0)
            tiny = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    // CI's run has a time limit, and leaves no daemon or tool running.
    if (tiny)
        keeper_start("in the tiny run of " + std::string(argv[0]));
    // The library sees the command line only after "--tiny" has been removed.
    benchmark::Initialize(&argc, argv);
    // The daemon logs at Notice unless configured otherwise; Debug lines of the
    // configuration model would be measured (and printed at exit) instead.
    cf_log_t::level_ = cf_log_t::Notice;
    return tiny;
}

int bench_run(const std::vector<comparison_t>& comparisons, bool tiny)
{
    std::printf("Build type: %s (the figures need Release)\n", ORVEX_BUILD_TYPE);
    keeping_reporter_t reporter;
    // The reporter must outlive this call, since the table below reads the runs it kept.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    for (const comparison_t& comparison : comparisons)
        print_comparison(reporter, comparison, tiny);
    std::fflush(stdout);
    // The exit status reflects only errored runs; a MISSED target still returns 0.
    return reporter.failed() ? 1 : 0;
}
