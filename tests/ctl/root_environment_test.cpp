// Root's tool run with a user's environment (sudo -E, su without "-"): the
// variables that name an executable or a socket lead it only to root's own
// files, never to a user's program or server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include <boost/system/system_error.hpp>

#include "common/descriptor.h"
#include "common/error.h"
#include "ctl/env_defaults.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tool_process.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

const uid_t nobody = 65534;

// root's directory "root" with root's file "file", nobody's file "nobodys" and
// nobody's link "link" to "file"; nobody's directory "u" with root's file
// "file" in it; root's directory "open" that everybody may write, as /tmp.
class root_environment_test : public testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "another user's files need root";
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::others_exec);
        fs::create_directory(dir_ + "/root");
        std::ofstream(dir_ + "/root/file") << "root's\n";
        std::ofstream(dir_ + "/root/nobodys") << "nobody's\n";
        ASSERT_EQ(::chown((dir_ + "/root/nobodys").c_str(), nobody, nobody), 0);
        fs::create_symlink(dir_ + "/root/file", dir_ + "/root/link");
        ASSERT_EQ(::lchown((dir_ + "/root/link").c_str(), nobody, nobody), 0);
        fs::create_directory(dir_ + "/u");
        ASSERT_EQ(::chown((dir_ + "/u").c_str(), nobody, nobody), 0);
        std::ofstream(dir_ + "/u/file") << "root's\n";
        fs::create_directory(dir_ + "/open");
        fs::permissions(dir_ + "/open", fs::perms::all | fs::perms::sticky_bit);
    }

    temp_dir_t temp_{"rootenv-"};
    std::string dir_ = temp_.path().string();
};

struct variable_t {
    const char* name;
    std::function<std::string(const oc_env_defaults_t&)> read;
};

TEST_F(root_environment_test, a_path_that_another_user_leads_to_is_refused_naming_its_variable)
{
    const variable_t variables[] = {
        {"ORV_ADMIN_SOCKET", &oc_env_defaults_t::admin_socket},
        {"ORV_PUBLIC_SOCKET", &oc_env_defaults_t::public_socket},
        {"ORV_CORE_ENGINE", &oc_env_defaults_t::core_engine},
        {"ORV_SCAN_ENGINE_EXE", &oc_env_defaults_t::scan_engine_exe},
        {"ORV_FILE_CHECK_EXE", &oc_env_defaults_t::file_check_exe},
        {"ORV_VADODOR_EXE", &oc_env_defaults_t::vadodor_exe},
    };
    const struct {
        std::string path;
        std::string refused;  // the text after the variable's name, "" when accepted
    } shapes[] = {
        {dir_ + "/root/file", ""},
        {dir_ + "/root/missing", ""},
        {dir_ + "/root/nobodys", "\"" + dir_ + "/root/nobodys\" belongs to another user"},
        {dir_ + "/root/link", "\"" + dir_ + "/root/link\" belongs to another user"},
        {dir_ + "/u/file", "\"" + dir_ + "/u\" on the way to \"" + dir_ + "/u/file\" belongs to another user"},
        // Missing when the tool looks, made by the user before the tool uses it.
        {dir_ + "/open/missing/file",
         "\"" + dir_ + "/open/missing\" on the way to \"" + dir_ + "/open/missing/file\" could be made by another user"},
    };
    for (const variable_t& variable : variables)
        for (const auto& shape : shapes) {
            SCOPED_TRACE(std::string(variable.name) + "=" + shape.path);
            const scoped_env_t set(variable.name, shape.path);
            const oc_env_defaults_t environment;
            if (shape.refused.empty()) {
                EXPECT_EQ(variable.read(environment), shape.path);
                continue;
            }
            try {
                variable.read(environment);
                ADD_FAILURE() << "accepted";
            } catch (const boost::system::system_error& error) {
                EXPECT_EQ(error.code().value(), EPERM);
                EXPECT_EQ(std::string(error.what()),
                          std::string(variable.name) + ": " + shape.refused + ": Operation not permitted");
            }
        }
}

// nobody's program, named by the variable that root's tool would run it by:
// root's tool refuses it before it starts anything, and the program never runs.
TEST_F(root_environment_test, the_tool_runs_no_program_of_another_user)
{
    const std::string ran = dir_ + "/u/ran";
    const program_result_t placed = run_program(as_nobody(
        {"sh", "-c", "printf '#!/bin/sh\\ntouch \"%s\"\\n' \"$1\" > \"$0\" && chmod 755 \"$0\"", dir_ + "/u/evil", ran}));
    ASSERT_EQ(placed.status, 0) << placed.err;
    fs::create_directory(dir_ + "/tmp");
    const struct {
        std::vector<std::string> args;
        const char* variable;
    } cases[] = {
        {{"scan", "-a", dir_ + "/root"}, "ORV_VADODOR_EXE"},
        {{"rawscan", dir_ + "/root"}, "ORV_SCAN_ENGINE_EXE"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.variable);
        const tool_result_t result =
            run_tool(test.args, {{test.variable, dir_ + "/u/evil"}, {"TMPDIR", dir_ + "/tmp"}});
        EXPECT_EQ(result.status, ox::EC_PERMISSION_DENIED) << result.err;
        EXPECT_THAT(result.err, HasSubstr(std::string("Error: ") + test.variable + ": \"" + dir_ +
                                          "/u\" on the way to \"" + dir_ + "/u/evil\" belongs to another user"));
        EXPECT_FALSE(fs::exists(ran));
        EXPECT_TRUE(fs::is_empty(dir_ + "/tmp"));
    }
}

// A socket that another user controls, where root's tool would look for the
// daemon: the tool refuses it and never connects.
TEST_F(root_environment_test, the_tool_speaks_to_no_server_of_another_user)
{
    const std::string path = dir_ + "/u/fake.sock";
    const cf_descriptor_t server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size());
    ASSERT_EQ(::bind(server.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    ASSERT_EQ(::listen(server.get(), 8), 0);
    const struct {
        std::vector<std::string> args;
        const char* variable;
    } cases[] = {
        {{"scan", dir_ + "/root"}, "ORV_PUBLIC_SOCKET"},
        {{"cfset", "FileCheck.LogLevel", "DEBUG"}, "ORV_ADMIN_SOCKET"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.variable);
        const tool_result_t result = run_tool(test.args, {{test.variable, path}});
        EXPECT_EQ(result.status, ox::EC_PERMISSION_DENIED) << result.err;
        EXPECT_THAT(result.err, HasSubstr(std::string(test.variable) + ": \"" + dir_ + "/u\" on the way to \"" +
                                          path + "\" belongs to another user"));
        pollfd waiting{server.get(), POLLIN, 0};
        EXPECT_EQ(::poll(&waiting, 1, 0), 0) << "the tool connected";
    }
}

} // namespace
