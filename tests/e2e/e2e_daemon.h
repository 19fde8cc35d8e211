#pragma once
// The real orvex-vadodor on the sample configuration of scripts/, in a scratch
// directory, with the stand-in linked there as its scan engine and file
// checker; the tool reaches it through the environment of env().

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "daemon_test_util.h"
#include "tests/support/socket_listens.h"
#include "tool_process.h"

// Writes `content` to `path`, making its directories first.
inline void write(const std::filesystem::path& path, const std::string& content)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

class e2e_daemon_test : public ::testing::Test {
protected:
    e2e_daemon_test()
    {
        for (const char* role : {"ScanEngine", "FileCheck"})
            std::filesystem::create_symlink(ORVEX_STANDIN_EXE, dir_.path() / role);
        std::string ini = read_file(std::filesystem::path(ORVEX_SOURCE_DIR) / "scripts/sample.ini");
        for (std::size_t at; (at = ini.find("@DIR@")) != std::string::npos;)
            ini.replace(at, 5, dir_.path().string());
        write(ini_, ini);
    }

    // Starts the daemon whose components run the stand-in's `script`, and
    // waits until it serves its public socket.
    void start_daemon(const std::string& script)
    {
        // The daemon's children inherit the script.
        ::setenv("ORVEX_STANDIN", script.c_str(), 1);
        daemon_ = std::make_unique<daemon_run_t>(std::vector<std::string>{"-c", ini_.string()});
        ::unsetenv("ORVEX_STANDIN");
        ASSERT_TRUE(wait_until([&] { return socket_listens(public_.string()); })) << read_file(log_) << daemon_->err();
    }

    // SIGTERM ends the daemon with status 0 after it has stopped every
    // component it launched, and its last line says so.
    void expect_clean_shutdown()
    {
        ::kill(daemon_->pid(), SIGTERM);
        EXPECT_EQ(daemon_->status(), 0);
        std::string log = read_file(log_);
        std::size_t last = log.rfind('\n', log.size() - 2) + 1;
        EXPECT_THAT(log.substr(last), testing::EndsWith("Notice: Exit with status 0 (Success)\n")) << log;
        // At shutdown an end is neither classified nor reported: each
        // component's last lines are its SIGTERM and its end.
        std::size_t launched = count(log, "Monitor: Launch ");
        EXPECT_GT(launched, 0u);
        EXPECT_EQ(count(log, ": SIGTERM sent\n"), launched) << log;
        EXPECT_EQ(count(log, ": Terminated 107 (Process terminated by signal)\n"), launched) << log;
        EXPECT_EQ(daemon_->err(), "");
    }

    static std::size_t count(const std::string& text, const std::string& part)
    {
        std::size_t found = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++found;
        return found;
    }

    std::map<std::string, std::string> env() const { return {{"ORV_PUBLIC_SOCKET", public_.string()}}; }

    temp_dir_t dir_{"e2e-"};
    std::filesystem::path ini_ = dir_.path() / "vadodor.ini";
    std::filesystem::path log_ = dir_.path() / "vadodor.log";
    std::filesystem::path public_ = dir_.path() / "public";
    std::filesystem::path tree_ = dir_.path() / "tree";
    std::unique_ptr<daemon_run_t> daemon_;
};
