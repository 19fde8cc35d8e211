// The configuration build as the daemon runs it on load: INI text to the
// completed active set (parse, mapping, build pass, completion, and the
// defaults set beside it), with the time of the parse alone beside it.
#include <benchmark/benchmark.h>

#include "bench/comparison.h"
#include "bench/ini_sample.h"
#include "common/lex_map.h"
#include "tests/support/temp_dir.h"
#include "vadodor/config/config_store.h"
#include "vadodor/config/ini_file.h"
#include "vadodor/config/journal.h"

namespace {

void build(benchmark::State& state, const std::string* text)
{
    for (auto _ : state) {
        cf_config_store_t store;
        store.stage(cf_ini_file_t::parse(text->data(), text->size()).to_lex_map(), false);
        if (store.journal()->has_errors())
            return state.SkipWithError("the configuration has errors");
        benchmark::DoNotOptimize(store.staging_active());
    }
}

void parse_alone(benchmark::State& state, const std::string* text)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(cf_ini_file_t::parse(text->data(), text->size()));
}

} // namespace

int main(int argc, char** argv)
{
    const bool tiny = bench_init(argc, argv);
    temp_dir_t dir;
    const std::string text = make_ini_sample(dir.path().string(), tiny ? 50 : 2500);
    bench_register("config_build/ours_text_to_active_set", tiny, build, &text)->Unit(benchmark::kMillisecond);
    bench_register("config_build/parse_alone", tiny, parse_alone, &text)->Unit(benchmark::kMillisecond);
    return bench_run({{"4. Configuration build (time per build)",
                       {"config_build/ours_text_to_active_set", ""},
                       {"config_build/parse_alone", ""},
                       {1e3, "ms"},
                       0,
                       5.0}},
                     tiny);
}
