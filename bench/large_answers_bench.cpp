// A user who asks for large answers in turn: five whole-list GET_LEXMAP
// answers of a keyed list of 100,000 tags in a row, one connection each; the
// daemon's processor time for each of the last four and its resident memory
// 5 s after the last against before the first. And root's request after 60
// of nobody's connections each sent two whole-list requests and closed half
// a second later (one whole-list answer to nobody before them): the daemon's
// processor time from the close to root's answer, against one whole-list
// answer of the daemon that never gives back, and root's wait. The reference is the same daemon with its heap
// never given back (malloc_trim made a no-op by a preloaded library).
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_daemon.h"
#include "bench/comparison.h"
#include "tests/support/scoped_euid.h"
#include "tests/support/temp_dir.h"
#include "vadodor_public_ipc.pb.h"

namespace {

namespace fs = std::filesystem;
using request_t = ox::Public2VadodorMessage;
using reply_t = ox::Vadodor2PublicMessage;

constexpr uid_t nobody = 65534;
constexpr int answers = 5;
constexpr int gone_connections = 60;

// What one benchmark's daemons run on and how long the runs wait.
struct setting_t {
    // The configuration after the Root section: LookupD's Ad list.
    std::string list;
    // After the last answer, before the resident memory is read.
    std::chrono::milliseconds settle;
};

// LookupD's Ad list of `tags` tags, four options each.
std::string keyed_list(int tags)
{
    std::string sections = "\n[LookupD]\nDebugLibldap = no\n";
    for (int i = 0; i < tags; ++i) {
        const std::string n = std::to_string(i);
        sections += "\n[LookupD.Ad.T" + n + "]\nHost = dc" + n + ".example.org\nPort = 389\nDn = dc=example,dc=org\n"
                    "User = reader" + n + "\n";
    }
    return sections;
}

// The environment of a daemon that gives its heap back or never does. The
// sanitizer's runtime must come first of the libraries and gives its heap
// back otherwise: in that build, which times nothing, both give it back.
std::map<std::string, std::string> environment(bool give_back)
{
#ifdef __SANITIZE_ADDRESS__
    static_cast<void>(give_back);
    return {};
#else
    if (give_back)
        return {};
    return {{"LD_PRELOAD", ORVEX_NO_TRIM_LIBRARY}};
#endif
}

request_t lexmap_request(const std::string& path)
{
    request_t request;
    request.set_tag(request_t::GET_LEXMAP_REQUEST);
    request.set_active(true);
    request.set_section(path);
    return request;
}

// Asks on a connection of its own and reads the answer; throws
// std::runtime_error unless it is a tree.
void ask(const bench_daemon_t& daemon, const request_t& request)
{
    const int fd = daemon.connect(std::chrono::seconds(120));
    write_frame(fd, request.SerializeAsString());
    std::string bytes;
    reply_t reply;
    const bool answered = read_frame(fd, &bytes) && reply.ParseFromString(bytes);
    ::close(fd);
    if (!answered || reply.tag() != reply_t::GET_LEXMAP_RESPONSE || reply.has_error())
        throw std::runtime_error("orvex-vadodor did not answer GET_LEXMAP_REQUEST of " + request.section());
}

// One daemon's run: once it answers, `measure` with it; the counters it
// sets are the run's figures.
template <typename Measure>
void with_daemon(benchmark::State& state, const setting_t& setting, bool give_back, Measure measure)
{
    for (auto _ : state) {
        temp_dir_t dir;
        fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);
        bench_daemon_t daemon(dir, setting.list, environment(give_back));
        try {
            ask(daemon, lexmap_request("Root.LogLevel"));
            measure(daemon);
        } catch (const std::exception& error) {
            return state.SkipWithError(error.what());
        }
    }
}

void answers_in_a_row(benchmark::State& state, const setting_t* setting, bool give_back)
{
    with_daemon(state, *setting, give_back, [&](const bench_daemon_t& daemon) {
        const double resident = resident_bytes(daemon.pid());
        double last_four = 0;
        for (int i = 0; i < answers; ++i) {
            const double before = daemon.cpu_seconds();
            ask(daemon, lexmap_request("LookupD.Ad"));
            const double spent = daemon.cpu_seconds() - before;
            state.counters["cpu_" + std::to_string(i + 1)] = spent;
            if (i > 0)
                last_four += spent / (answers - 1);
        }
        state.counters["cpu_seconds"] = last_four;
        std::this_thread::sleep_for(setting->settle);
        state.counters["resident_before"] = resident;
        state.counters["resident_growth"] = resident_bytes(daemon.pid()) - resident;
    });
}

void root_behind_gone_peers(benchmark::State& state, const setting_t* setting, bool give_back)
{
    with_daemon(state, *setting, give_back, [&](const bench_daemon_t& daemon) {
        std::vector<int> gone;
        {
            scoped_euid_t as_nobody(nobody);
            // The list weighed once for nobody, whose secrets are masked, as
            // any whole-list answer of before did it.
            ask(daemon, lexmap_request("LookupD.Ad"));
            for (int i = 0; i < gone_connections; ++i)
                gone.push_back(daemon.connect());
        }
        const std::string whole_list = lexmap_request("LookupD.Ad").SerializeAsString();
        for (const int fd : gone) {
            write_frame(fd, whole_list);
            write_frame(fd, whole_list);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double before = daemon.cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        for (const int fd : gone)
            ::close(fd);
        ask(daemon, lexmap_request("Root.LogLevel"));
        state.counters["wait_seconds"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["cpu_seconds"] = daemon.cpu_seconds() - before;
    });
}

} // namespace

int main(int argc, char** argv)
{
    const bool tiny = bench_init(argc, argv);
    const setting_t setting{keyed_list(tiny ? 200 : 100000), std::chrono::milliseconds(tiny ? 0 : 5000)};
    // One run is one daemon's life: a figure of it, not a time.
    for (const bool give_back : {true, false}) {
        const std::string variant = give_back ? "give_back" : "give_back_off";
        bench_register("large_answers/" + variant, tiny, answers_in_a_row, &setting, give_back)->Iterations(1);
        // The peers connect as nobody.
        if (::geteuid() == 0)
            bench_register("gone_peers/" + variant, tiny, root_behind_gone_peers, &setting, give_back)
                ->Iterations(1);
    }
    const unit_t seconds{1, "s"};
    return bench_run({{"7. Five whole-list answers, CPU of each of the last four",
                       {"large_answers/give_back", "cpu_seconds"},
                       {"large_answers/give_back_off", "cpu_seconds"},
                       seconds,
                       0,
                       0,
                       1.2},
                      {"7. Resident memory 5 s after them, growth",
                       {"large_answers/give_back", "resident_growth"},
                       {"large_answers/give_back_off", "resident_growth"},
                       {1.0 / (1 << 20), "MiB"},
                       0,
                       64},
                      {"7. Root after 60 gone peers, CPU to its answer",
                       {"gone_peers/give_back", "cpu_seconds"},
                       {"large_answers/give_back_off", "cpu_seconds"},
                       seconds,
                       0,
                       0,
                       1.0},
                      {"7. Root after 60 gone peers, its wait",
                       {"gone_peers/give_back", "wait_seconds"},
                       {"gone_peers/give_back_off", "wait_seconds"},
                       seconds,
                       0,
                       3}},
                     tiny);
}
