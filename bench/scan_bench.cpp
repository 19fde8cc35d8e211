// The scan road: `orvex-ctl scan <tree>` of a generated tree of small files
// through the real orvex-vadodor (on scripts/sample.ini) and the stand-in file
// checker in its "clean-scan" mode, which reports every file clean without
// opening it, against `find <tree> -type f | wc -l` in the same run. Both write
// into a pipe that the benchmark drains, as a terminal or a pager would.
//
// The tool's share spent printing its report is measured by running the tool's
// own printing code (its brief reporter and its log sink) in this process over
// the reports of the same files, into a drained pipe on standard output as the
// tool's is, and setting that time beside the time of the whole road: the whole
// must be at least three times the printing. (Timing the tool with its output
// on /dev/null instead would leave the formatting and the write calls inside
// the "quiet" figure and hide most of the printing.)
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <thread>

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include "bench/child_process.h"
#include "bench/comparison.h"
#include "common/system_error.h"
#include "ctl/brief_reporter.h"
#include "ctl/log.h"
#include "ctl/log_batch.h"
#include "scan_report.pb.h"
#include "tests/support/temp_dir.h"

namespace {

// Reads a pipe to its end on a thread of its own, counting the lines and
// keeping the last one.
class drain_t {
public:
    drain_t()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw cf_system_error(errno, "pipe2");
        read_end_ = fds[0];
        write_end_ = fds[1];
        reader_ = std::thread([this] { read_all(); });
    }
    ~drain_t()
    {
        finish();
        ::close(read_end_);
    }
    drain_t(const drain_t&) = delete;
    drain_t& operator=(const drain_t&) = delete;

    int write_end() const { return write_end_; }
    // Closes this process's write end; the reader ends once every writer has.
    void close_write_end()
    {
        if (write_end_ >= 0)
            ::close(std::exchange(write_end_, -1));
    }
    // The lines read and the last of them, once the pipe has ended.
    std::size_t lines()
    {
        finish();
        return lines_;
    }
    std::string last_line()
    {
        finish();
        return last_line_;
    }

private:
    void read_all()
    {
        char buffer[65536];
        std::string tail;
        for (ssize_t got; (got = ::read(read_end_, buffer, sizeof buffer)) != 0;) {
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                break;
            lines_ += static_cast<std::size_t>(std::count(buffer, buffer + got, '\n'));
            tail.append(buffer, static_cast<std::size_t>(got));
            if (tail.size() > 4096)
                tail.erase(0, tail.size() - 4096);
        }
        if (!tail.empty() && tail.back() == '\n')
            tail.pop_back();
        last_line_ = tail.substr(tail.rfind('\n') + 1);
    }
    void finish()
    {
        close_write_end();
        if (reader_.joinable())
            reader_.join();
    }

    int read_end_;
    int write_end_;
    std::thread reader_;
    std::size_t lines_ = 0;
    std::string last_line_;
};

// A file that stays open for the life of the object.
class file_t {
public:
    explicit file_t(const std::string& path) : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600))
    {
        if (fd_ < 0)
            throw cf_system_error(errno, "open " + path);
    }
    ~file_t() { ::close(fd_); }
    file_t(const file_t&) = delete;
    file_t& operator=(const file_t&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// The tree of `files` small files under `top`: ten directories of ten
// directories each, the files spread evenly over the hundred. Returns the
// paths of the files.
std::vector<std::string> make_tree(const boost::filesystem::path& top, std::size_t files)
{
    std::vector<std::string> paths;
    paths.reserve(files);
    for (std::size_t i = 0; i < files; ++i) {
        const boost::filesystem::path dir = top / ("d" + std::to_string(i % 10)) / ("s" + std::to_string(i / 10 % 10));
        boost::filesystem::create_directories(dir);
        paths.push_back((dir / ("file-" + std::to_string(i) + ".txt")).string());
        std::ofstream(paths.back()) << "small file " << i << "\n";
    }
    return paths;
}

// orvex-vadodor daemonized on scripts/sample.ini in `dir`, its scanning
// services the stand-in in "clean-scan" mode; stopped with SIGTERM at the end.
// The benchmark is the subreaper of its processes, so the daemon is its child.
class daemon_t {
public:
    explicit daemon_t(const temp_dir_t& dir) : dir_(dir.path().string())
    {
        std::ifstream sample(ORVEX_SAMPLE_INI);
        std::string ini((std::istreambuf_iterator<char>(sample)), std::istreambuf_iterator<char>());
        for (std::size_t at; (at = ini.find("@DIR@")) != std::string::npos;)
            ini.replace(at, 5, dir_);
        std::ofstream(dir / "vadodor.ini") << ini;
        for (const char* role : {"ScanEngine", "FileCheck"})
            std::filesystem::create_symlink(ORVEX_STANDIN_EXE, dir / role);
        file_t err(dir_ + "/vadodor.err");
        const int status = bench_wait(bench_spawn({ORVEX_DAEMON_EXE, "-d", "-c", dir_ + "/vadodor.ini", "-p", pid_file()},
                                          err.fd(), err.fd(), {{"ORVEX_STANDIN", "config;info;hup-reload;clean-scan"}}));
        std::ifstream(pid_file()) >> pid_;
        if (status != 0 || pid_ <= 0)
            throw std::runtime_error("orvex-vadodor did not start; see " + dir_);
    }
    ~daemon_t()
    {
        ::kill(pid_, SIGTERM);
        bench_wait(pid_);
    }
    daemon_t(const daemon_t&) = delete;
    daemon_t& operator=(const daemon_t&) = delete;

    std::string public_socket() const { return dir_ + "/public"; }

private:
    std::string pid_file() const { return dir_ + "/vadodor.pid"; }

    std::string dir_;
    pid_t pid_ = 0;
};

// What one road needs: the tree and its file count, and the daemon.
struct road_t {
    std::string tree;
    std::size_t files;
    const daemon_t* daemon;
    std::string tool_err;
};

void count_objects(benchmark::State& state, std::size_t objects)
{
    const auto total = static_cast<double>(state.iterations() * objects);
    state.SetItemsProcessed(static_cast<std::int64_t>(total));
    state.counters["seconds_per_object"] =
        benchmark::Counter(total, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One scan of the tree by the tool; false, with the reason in `why`, unless it
// reported every file and its summary.
bool scan_once(const road_t& road, std::string& why)
{
    drain_t out;
    file_t err(road.tool_err);
    const pid_t pid = bench_spawn({ORVEX_CTL_EXE, "scan", road.tree}, out.write_end(), err.fd(),
                            {{"ORV_PUBLIC_SOCKET", road.daemon->public_socket()}});
    out.close_write_end();
    const int status = bench_wait(pid);
    const std::string summary = "Scanned objects: " + std::to_string(road.files) + ", scan errors: 0, threats found: 0";
    if (status == 0 && out.lines() == road.files + 1 && out.last_line().starts_with(summary))
        return true;
    why = "orvex-ctl scan ended with " + std::to_string(status) + " after " + std::to_string(out.lines()) +
          " lines, the last \"" + out.last_line() + "\"; see " + road.tool_err;
    return false;
}

void tool_scan(benchmark::State& state, const road_t* road)
{
    std::string why;
    for (auto _ : state)
        if (!scan_once(*road, why))
            return state.SkipWithError(why.c_str());
    count_objects(state, road->files);
}

void find_count(benchmark::State& state, const road_t* road)
{
    for (auto _ : state) {
        drain_t out;
        const pid_t pid = bench_spawn({"/bin/sh", "-c", "find \"$0\" -type f | wc -l", road->tree}, out.write_end());
        out.close_write_end();
        if (bench_wait(pid) != 0 || out.last_line() != std::to_string(road->files))
            return state.SkipWithError("find | wc -l did not count the tree");
    }
    count_objects(state, road->files);
}

// Points standard output at the pipe of `out` while it lives.
class stdout_redirect_t {
public:
    explicit stdout_redirect_t(int out) : saved_(::dup(STDOUT_FILENO))
    {
        // What the benchmark's own report holds in its buffers stays on the console.
        std::cout.flush();
        std::fflush(stdout);
        ::dup2(out, STDOUT_FILENO);
    }
    ~stdout_redirect_t()
    {
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    stdout_redirect_t(const stdout_redirect_t&) = delete;
    stdout_redirect_t& operator=(const stdout_redirect_t&) = delete;

private:
    int saved_;
};

// The tool's printing of `reports`: its brief reporter with its log sink at
// its normal threshold, into a drained pipe on standard output, in one output
// batch per notification as the tool's client prints them (the stand-in sends
// 1,000 reports a notification).
void report_printing(benchmark::State& state, const std::vector<ox::ScanReport>* reports)
{
    const std::size_t per_notification = 1000;
    cf_set_log(std::make_shared<oc_log_t>());
    const int threshold = std::exchange(cf_log_t::level_, cf_log_t::Info);
    std::size_t lines = 0;
    for (auto _ : state) {
        drain_t out;
        {
            stdout_redirect_t redirect(out.write_end());
            oc_brief_reporter_t reporter;
            for (std::size_t first = 0; first < reports->size(); first += per_notification) {
                oc_log_batch_t batch;
                const std::size_t end = std::min(reports->size(), first + per_notification);
                for (std::size_t i = first; i < end; ++i)
                    reporter.report((*reports)[i]);
            }
            reporter.summary(ox::EC_OK);
        }
        lines = out.lines();
    }
    cf_log_t::level_ = threshold;
    if (lines != reports->size() + 1)
        return state.SkipWithError("the reporter did not print a line per report and its summary");
    count_objects(state, reports->size());
}

} // namespace

int main(int argc, char** argv)
{
    const bool tiny = bench_init(argc, argv);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    temp_dir_t dir;
    const std::size_t files = tiny ? 300 : 100000;
    std::vector<ox::ScanReport> reports;
    for (const std::string& path : make_tree((dir / "tree").string(), files))
        reports.emplace_back().set_object(path);
    const daemon_t daemon(dir);
    const road_t road{(dir / "tree").string(), files, &daemon, (dir / "tool.err").string()};
    // The first scan starts the file checker; it is not timed.
    std::string why;
    if (!scan_once(road, why))
        throw std::runtime_error(why);

    const auto milliseconds = benchmark::kMillisecond;
    bench_register("scan/tool_scan", tiny, tool_scan, &road)->UseRealTime()->Unit(milliseconds);
    bench_register("scan/find_count", tiny, find_count, &road)->UseRealTime()->Unit(milliseconds);
    bench_register("scan/report_printing", tiny, report_printing, &reports)->UseRealTime()->Unit(milliseconds);
    return bench_run({{"5. Scan road, time per reported object",
                       {"scan/tool_scan", "seconds_per_object"},
                       {"scan/find_count", "seconds_per_object"},
                       {1e6, "us"},
                       0,
                       10},
                      {"5. Scan road, whole scan / report printing (time)",
                       {"scan/tool_scan", ""},
                       {"scan/report_printing", ""},
                       {1e3, "ms"},
                       3}},
                     tiny);
}
