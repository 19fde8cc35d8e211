// The INI document: parse a 2,500-line configuration file and write it back,
// against Boost.PropertyTree's read_ini of the same text (which keeps neither
// comments nor layout, while ours keeps every byte).
#include <sstream>

#include <benchmark/benchmark.h>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "bench/comparison.h"
#include "bench/ini_sample.h"
#include "tests/support/temp_dir.h"
#include "vadodor/config/ini_file.h"

namespace {

void ours(benchmark::State& state, const std::string* text)
{
    // Timing is only meaningful if the round trip is byte-exact, so that is checked once before
    // the loop.
    if (cf_ini_file_t::parse(text->data(), text->size()).text() != *text)
        return state.SkipWithError("the document did not write back the bytes it read");
    for (auto _ : state)
        benchmark::DoNotOptimize(cf_ini_file_t::parse(text->data(), text->size()).text());
    // This yields the "bytes_per_second" counter the comparison reads for both sides.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text->size()));
}

void property_tree(benchmark::State& state, const std::string* text)
{
    for (auto _ : state) {
        // Building the stream from the text is inside the timed loop, as parsing from the string
        // is on the other side.
        std::istringstream stream(*text);
        boost::property_tree::ptree tree;
        boost::property_tree::read_ini(stream, tree);
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text->size()));
}

} // namespace

int main(int argc, char** argv)
{
    const bool tiny = bench_init(argc, argv);
    temp_dir_t dir;
    // The tiny run uses a 50-line sample instead of 2,500 lines, to keep the CI run short.
    const std::string text = make_ini_sample(dir.path().string(), tiny ? 50 : 2500);
    bench_register("ini_file/ours_parse_and_write", tiny, ours, &text);
    bench_register("ini_file/property_tree_read_ini", tiny, property_tree, &text);
    // The target is min_ratio 2: ours must reach twice the reference's throughput. For example, 80
    // MiB/s against 30 MiB/s is a ratio of 2.67, which is met.
    return bench_run({{"3. INI document, parse and write back (bytes/s)",
                       {"ini_file/ours_parse_and_write", "bytes_per_second"},
                       {"ini_file/property_tree_read_ini", "bytes_per_second"},
                       {1.0 / (1 << 20), "MiB/s"},
                       2.0}},
                     tiny);
}
