#pragma once
// orvex-ctl run against a daemon and a file checker played by the test, on a
// small tree in a temporary directory: "clean.txt" and "sub/eicar.com".

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "fake_suite.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"

class suite_fixture : public testing::Test {
protected:
    void SetUp() override
    {
        directory_ = std::filesystem::current_path();
        tree_ = dir_ + "/tree";
        std::filesystem::create_directories(tree_ + "/sub");
        write(tree_ + "/clean.txt", "hello");
        write(tree_ + "/sub/eicar.com", standin_eicar);
        suite_ = std::make_unique<fake_suite_t>(dir_);
    }

    void TearDown() override
    {
        // A test may have gone into the tree, which is removed next.
        std::filesystem::current_path(directory_);
        suite_.reset();
    }

    static void write(const std::string& path, const std::string& content)
    {
        std::ofstream(path, std::ios::binary) << content;
    }

    // Makes `path` a file of the user nobody that this user can reach, when
    // the test runs as root: a local user's own file in root's scan.
    void give_to_nobody(const std::string& path) const
    {
        if (::geteuid() != 0)
            return;
        std::filesystem::permissions(dir_, std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add);
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0) << path;
    }

    // Runs `argv` to its end as the owner of the files given to nobody: as
    // nobody when the test runs as root.
    static void run_as_nobody(const std::vector<std::string>& argv)
    {
        const program_result_t result = run_program(::geteuid() == 0 ? as_nobody(argv) : argv);
        ASSERT_EQ(result.status, 0) << argv.at(0) << ": " << result.err;
    }

    // Appends `text` to `path` as its owner writes into it.
    static void append_as_nobody(const std::string& path, const std::string& text)
    {
        run_as_nobody({"sh", "-c", "printf %s \"$1\" >> \"$0\"", path, text});
    }

    std::map<std::string, std::string> env() const { return {{"ORV_PUBLIC_SOCKET", suite_->public_path}}; }

    std::filesystem::path directory_;
    temp_dir_t temp_{"ctl-"};
    std::string dir_ = temp_.path().string();
    std::string tree_;
    std::unique_ptr<fake_suite_t> suite_;
};
