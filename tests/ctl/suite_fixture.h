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

    std::map<std::string, std::string> env() const { return {{"ORV_PUBLIC_SOCKET", suite_->public_path}}; }

    std::filesystem::path directory_;
    temp_dir_t temp_{"ctl-"};
    std::string dir_ = temp_.path().string();
    std::string tree_;
    std::unique_ptr<fake_suite_t> suite_;
};
