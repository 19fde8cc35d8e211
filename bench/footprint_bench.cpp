// The daemon's footprint: the time from exec to the ready byte with -d, and the
// resident memory of the idle daemon, with a full INI file and no component
// running. References: the same program printing its version (exec, loading
// and exit alone), and the resident memory of an idle `sleep`.
#include <signal.h>
#include <sys/prctl.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench/bench_daemon.h"
#include "bench/child_process.h"
#include "bench/comparison.h"
#include "bench/ini_sample.h"
#include "tests/support/temp_dir.h"

namespace {

// One daemonized daemon of the sample configuration, stopped at the end. The
// benchmark is the subreaper of its processes, so the daemon is its child.
class daemon_run_t {
public:
    explicit daemon_run_t(const temp_dir_t& dir)
        : pid_file_((dir / "vadodor.pid").string())
    {
        status_ = bench_wait(bench_spawn({ORVEX_DAEMON_EXE, "-d", "-c", (dir / "orvex.ini").string(), "-p", pid_file_}));
    }
    ~daemon_run_t()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            bench_wait(pid_);
        }
    }
    // True when the starting process reported the ready byte; learns the pid.
    bool ready()
    {
        std::ifstream(pid_file_) >> pid_;
        return status_ == 0 && pid_ > 0;
    }
    pid_t pid() const { return pid_; }

private:
    std::string pid_file_;
    int status_;
    pid_t pid_ = 0;
};

void exec_to_ready(benchmark::State& state, const temp_dir_t* dir)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        daemon_run_t daemon(*dir);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!daemon.ready())
            return state.SkipWithError("the daemon did not start");
    }
}

void version_exec(benchmark::State& state)
{
    for (auto _ : state)
        if (bench_wait(bench_spawn({ORVEX_DAEMON_EXE, "--version"})) != 0)
            return state.SkipWithError("--version failed");
}

// Resident memory a while after start, once the process has settled.
void settled_rss(benchmark::State& state, pid_t pid)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    state.counters["resident_bytes"] = resident_bytes(pid);
}

void idle_daemon_rss(benchmark::State& state, const temp_dir_t* dir)
{
    for (auto _ : state) {
        daemon_run_t daemon(*dir);
        if (!daemon.ready())
            return state.SkipWithError("the daemon did not start");
        settled_rss(state, daemon.pid());
    }
}

void idle_sleep_rss(benchmark::State& state)
{
    for (auto _ : state) {
        const pid_t pid = bench_spawn({"/bin/sleep", "10"});
        settled_rss(state, pid);
        ::kill(pid, SIGTERM);
        bench_wait(pid);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const bool tiny = bench_init(argc, argv);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    temp_dir_t dir;
    std::ofstream(dir / "orvex.ini") << make_ini_sample(dir.path().string(), tiny ? 50 : 2500);
    const auto milliseconds = benchmark::kMillisecond;
    bench_register("footprint/exec_to_ready", tiny, exec_to_ready, &dir)->UseManualTime()->Unit(milliseconds);
    bench_register("footprint/version_exec", tiny, version_exec)->UseRealTime()->Unit(milliseconds);
    // A figure of one process, not a time: one iteration each.
    bench_register("footprint/idle_daemon_rss", tiny, idle_daemon_rss, &dir)->Iterations(1);
    bench_register("footprint/idle_sleep_rss", tiny, idle_sleep_rss)->Iterations(1);
    return bench_run({{"6. Daemon, exec to ready byte with -d",
                       {"footprint/exec_to_ready", ""},
                       {"footprint/version_exec", ""},
                       {1e3, "ms"},
                       0,
                       50},
                      {"6. Daemon, resident memory when idle",
                       {"footprint/idle_daemon_rss", "resident_bytes"},
                       {"footprint/idle_sleep_rss", "resident_bytes"},
                       {1.0 / (1 << 20), "MiB"},
                       0,
                       8}},
                     tiny);
}
