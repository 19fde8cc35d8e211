// The configuration build as the daemon runs it on load: INI text to the
// completed active set (parse, mapping, build pass, completion, and the
// defaults set beside it), with the time of the parse alone beside it. And a
// keyed list of 400,000 tags (LookupD.Ad, one sub-section each): the start-up
// build of it, a change of one tag as the daemon makes it (staging, the
// journal's selection, the differences written into the document, commit),
// and the tree of one tag's option as a public client's GET_LEXMAP gets it,
// beside that of one plain option of the same set.
#include <benchmark/benchmark.h>

#include "bench/comparison.h"
#include "bench/ini_sample.h"
#include "common/lex_map.h"
#include "lexmap.pb.h"
#include "tests/support/temp_dir.h"
#include "vadodor/config/config_diff.h"
#include "vadodor/config/config_set.h"
#include "vadodor/config/config_store.h"
#include "vadodor/config/ini_file.h"
#include "vadodor/config/journal.h"
#include "vadodor/tasks/config_reply.h"

namespace {

void build(benchmark::State& state, const std::string* text)
{
    for (auto _ : state) {
        cf_config_store_t store;
        // As the daemon loads: its journal keeps no entry for an option taken as written.
        store.stage(cf_ini_file_t::parse(text->data(), text->size()).to_lex_map(), false, "");
        if (store.journal()->has_errors())
            return state.SkipWithError("the configuration has errors");
        benchmark::DoNotOptimize(store.staging_active());
    }
}

// A configuration of `tags` LookupD.Ad tags, each a sub-section of its own.
std::string keyed_list_text(int tags)
{
    std::string text = "[LookupD]\nDebugLibldap = no\n";
    for (int i = 0; i < tags; ++i) {
        const std::string n = std::to_string(i);
        text += "\n[LookupD.Ad.T" + n + "]\nHost = dc" + n + ".example.org\nPort = 389\n";
    }
    return text;
}

// One new tag per iteration on the loaded list, as `cfset -a` makes it.
void keyed_list_one_tag(benchmark::State& state, const std::string* text)
{
    cf_ini_file_t document = cf_ini_file_t::parse(text->data(), text->size());
    cf_config_store_t store;
    store.stage(document.to_lex_map(), false);
    store.commit();
    int added = 0;
    for (auto _ : state) {
        cf_lex_map_t patch;
        patch.get("LookupD").make_map().get("Ad").make_map().get("Added" + std::to_string(++added)).make_map();
        store.stage_sections(patch, false);
        if (store.journal()->select(patch)->has_errors())
            return state.SkipWithError("the change has errors");
        document.apply(cf_bundle_diff(*store.master(), *store.staging_master()));
        benchmark::DoNotOptimize(document.text());
        store.commit();
    }
}

// The active set of the text, committed as the daemon commits it on load.
struct committed_t {
    explicit committed_t(const std::string& text)
    {
        store.stage(cf_ini_file_t::parse(text.data(), text.size()).to_lex_map(), false);
        store.commit();
    }
    cf_config_store_t store;
};

// The option tree of one dotted path of the committed active set, secrets
// masked, as a public client's GET_LEXMAP of that path gets it.
void one_path_answer(benchmark::State& state, const committed_t* committed, const char* path)
{
    // The first answer of a path into a keyed list indexes the list, once for
    // the set's life.
    ox::LexMap first;
    cf_copy_lex_map(committed->store.active(), first, false, std::string(path));
    for (auto _ : state) {
        ox::LexMap answer;
        cf_copy_lex_map(committed->store.active(), answer, false, std::string(path));
        if (answer.option_size() != 1)
            return state.SkipWithError("the path names nothing");
        benchmark::DoNotOptimize(answer);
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
    const std::string list = keyed_list_text(tiny ? 100 : 400000);
    bench_register("config_build/ours_text_to_active_set", tiny, build, &text)->Unit(benchmark::kMillisecond);
    bench_register("config_build/parse_alone", tiny, parse_alone, &text)->Unit(benchmark::kMillisecond);
    bench_register("config_build/keyed_list_400k_start", tiny, build, &list)->Unit(benchmark::kMillisecond);
    bench_register("config_build/keyed_list_400k_one_tag", tiny, keyed_list_one_tag, &list)
        ->Unit(benchmark::kMillisecond);
    bench_register("config_build/keyed_list_400k_parse_alone", tiny, parse_alone, &list)
        ->Unit(benchmark::kMillisecond);
    const committed_t committed(list);
    const std::string one_tag = "LookupD.Ad.T" + std::to_string(tiny ? 50 : 200000) + ".Host";
    bench_register("config_build/keyed_list_400k_one_tag_answer", tiny, one_path_answer, &committed, one_tag.c_str())
        ->Unit(benchmark::kMicrosecond);
    bench_register("config_build/keyed_list_400k_plain_option_answer", tiny, one_path_answer, &committed,
                   "LookupD.DebugLibldap")
        ->Unit(benchmark::kMicrosecond);
    return bench_run({{"4. Configuration build (time per build)",
                       {"config_build/ours_text_to_active_set", ""},
                       {"config_build/parse_alone", ""},
                       {1e3, "ms"},
                       0,
                       5.0},
                      {"4a. Keyed list of 400,000 tags: start-up (time per build)",
                       {"config_build/keyed_list_400k_start", ""},
                       {"config_build/keyed_list_400k_parse_alone", ""},
                       {1e3, "ms"},
                       0,
                       10000.0},
                      {"4b. Keyed list of 400,000 tags: one tag added (time per change)",
                       {"config_build/keyed_list_400k_one_tag", ""},
                       {"config_build/keyed_list_400k_parse_alone", ""},
                       {1e3, "ms"},
                       0,
                       10000.0},
                      {"4c. Keyed list of 400,000 tags: one tag's option asked for (time per answer)",
                       {"config_build/keyed_list_400k_one_tag_answer", ""},
                       {"config_build/keyed_list_400k_plain_option_answer", ""},
                       {1e3, "ms"},
                       0,
                       1.0}},
                     tiny);
}
