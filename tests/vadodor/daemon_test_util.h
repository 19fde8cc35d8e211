#pragma once
// Shared by the daemon's tests: a log sink that keeps every line, a fixture
// with a real inventory whose components are the stand-in, linked under each
// component's name, and runs of the real daemon program.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "application.pb.h"
#include "common/log.h"
#include "tests/support/program.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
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
    // Lines that hold `before`, a hexadecimal serial and `after`: the lines
    // of a connection whatever its serial, "Public 0x" and ": IPC: ...".
    std::size_t count_with_serial(const std::string& before, const std::string& after) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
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

    // The stand-ins' script: a test sets it, and it is gone again after the test.
    scoped_env_t script_{"ORVEX_STANDIN"};
    std::shared_ptr<log_capture_t> log_ = log_capture_t::install();
    temp_dir_t dir_{"vadodor-"};
    std::unique_ptr<cf_inventory_t> inventory_;
};

// Waits until the child `pid` has ended, without reaping it: a test holds the
// daemon there after a fork (cf_monitor_t::set_after_fork), so that the child
// ends before the daemon takes it over. False when it did not end in time.
bool wait_ended_unreaped(int pid);

// One run of the real daemon program with `args` and this process's
// environment plus `env`, with the standard descriptors only; stopped by
// SIGTERM at the end unless it ended, and killed when it does not end in time.
class daemon_run_t : public program_process_t {
public:
    explicit daemon_run_t(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});
    ~daemon_run_t();

    // The exit status; -1 when the program did not end in time.
    int status() { return wait().status; }
};
