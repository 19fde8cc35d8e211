#pragma once
// Shared by the daemon's tests: a log sink that keeps every line, a scratch
// directory, and a fixture with a real inventory whose components are the
// stand-in, linked under each component's name.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "application.pb.h"
#include "common/log.h"
#include "vadodor/inventory.h"

// Keeps lines as the console sink writes them: "Level: text", "name-pid: text".
class log_capture_t : public cf_log_t {
public:
    // Installs a new capture at threshold Debug and returns it.
    static std::shared_ptr<log_capture_t> install();

    void write(level_t level, const std::string& text) override;
    void write_child(const std::string& name, pid_t pid, const std::string& text) override;
    void out_of_memory() noexcept override {}

    std::vector<std::string> lines() const;
    bool contains(const std::string& part) const;
    std::size_t count(const std::string& part) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A fresh directory under the system's temporary directory, removed at the end.
class scratch_dir_t {
public:
    scratch_dir_t();
    ~scratch_dir_t();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

class inventory_fixture_t : public ::testing::Test {
protected:
    inventory_fixture_t();
    ~inventory_fixture_t() override;

    // The stand-in linked as the component's executable ("…/ScanEngine").
    std::string standin(ox::Application app);
    // Runs the event loop until `done` holds or the time is up; returns `done()`.
    // The default limit only guards against a hang: sanitized programs on a
    // loaded machine start and stop many times slower than plain ones.
    bool run_until(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::milliseconds(60000));

    std::shared_ptr<log_capture_t> log_ = log_capture_t::install();
    scratch_dir_t dir_;
    std::unique_ptr<cf_inventory_t> inventory_;
};

// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Polls `done` for up to 30 seconds (a guard against a hang, not a measure);
// returns its last value.
bool eventually(const std::function<bool()>& done);

// One run of the real daemon program with `args`, its standard output and
// error in files of the scratch directory; killed at the end unless it ended.
class daemon_run_t {
public:
    daemon_run_t(const scratch_dir_t& dir, const std::vector<std::string>& args);
    ~daemon_run_t();

    // The exit status; -1 when the program did not end in time.
    int status();
    int pid() const { return pid_; }
    std::string out() const { return read_file(out_); }
    std::string err() const { return read_file(err_); }

private:
    static inline int serial_ = 0;
    std::filesystem::path out_;
    std::filesystem::path err_;
    int pid_;
    std::optional<int> status_;
};
