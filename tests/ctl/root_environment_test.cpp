// Root's tool run with a user's environment (sudo -E, su without "-"): the
// variables that name an executable, data or a socket lead it only to root's
// own files, which no other user can change, never to a user's program or
// server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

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

// root's directory "root" with root's file "file", nobody's file "nobodys",
// nobody's link "link" to "file", root's file "anyones" that everybody may
// write, root's socket "socket" that everybody may connect to and root's link
// "to-shared" to "shared/file"; nobody's directory "u" with root's file "file"
// in it; root's directory "open" that everybody may write, sticky as /tmp,
// with root's directories "sub" and "bases" in it; root's directories
// "shared", that everybody may write, and "team", that its group may write,
// each without the sticky bit and with root's file "file".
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
        std::ofstream(dir_ + "/root/anyones") << "root's\n";
        fs::permissions(dir_ + "/root/anyones", fs::perms::all);
        bind_socket(dir_ + "/root/socket");
        fs::permissions(dir_ + "/root/socket", fs::perms::all);
        fs::create_symlink(dir_ + "/shared/file", dir_ + "/root/to-shared");
        fs::create_directory(dir_ + "/u");
        ASSERT_EQ(::chown((dir_ + "/u").c_str(), nobody, nobody), 0);
        std::ofstream(dir_ + "/u/file") << "root's\n";
        fs::create_directories(dir_ + "/open/sub");
        fs::create_directories(dir_ + "/open/bases");
        fs::permissions(dir_ + "/open", fs::perms::all | fs::perms::sticky_bit);
        for (const char* name : {"shared", "team"}) {
            fs::create_directory(dir_ + "/" + name);
            std::ofstream(dir_ + "/" + name + "/file") << "root's\n";
        }
        fs::permissions(dir_ + "/shared", fs::perms::all);
        fs::permissions(dir_ + "/team", fs::perms::owner_all | fs::perms::group_all | fs::perms::others_exec);
    }

    // A Unix socket bound at `path`, left there when its descriptor closes.
    static cf_descriptor_t bind_socket(const std::string& path)
    {
        cf_descriptor_t server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        EXPECT_LT(path.size(), sizeof address.sun_path);
        std::memcpy(address.sun_path, path.c_str(), std::min(path.size(), sizeof address.sun_path - 1));
        EXPECT_EQ(::bind(server.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
        return server;
    }

    // An executable script of root's at `path`, with `mode`, that leaves the file "ran" when it runs.
    void root_script(const std::string& path, fs::perms mode)
    {
        std::ofstream(path) << "#!/bin/sh\ntouch \"" << ran_ << "\"\n";
        fs::permissions(path, mode);
    }

    temp_dir_t temp_{"rootenv-"};
    std::string dir_ = temp_.path().string();
    std::string ran_ = dir_ + "/u/ran";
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
        {"ORV_VIRUS_BASE", &oc_env_defaults_t::virus_base},
    };
    const std::string changed = " could be changed by another user";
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
        // Root's own, but others could rewrite it or rename another file over it.
        {dir_ + "/root/anyones", "\"" + dir_ + "/root/anyones\"" + changed},
        {dir_ + "/shared/file", "\"" + dir_ + "/shared\" on the way to \"" + dir_ + "/shared/file\"" + changed},
        {dir_ + "/team/file", "\"" + dir_ + "/team\" on the way to \"" + dir_ + "/team/file\"" + changed},
        {dir_ + "/root/to-shared", "\"" + dir_ + "/shared\" on the way to \"" + dir_ + "/root/to-shared\"" + changed},
        // The sticky bit keeps others from renaming what is root's, but not
        // from adding their own entries to the directory named.
        {dir_ + "/open/bases", ""},
        {dir_ + "/open", "\"" + dir_ + "/open\"" + changed},
        {dir_ + "/open/sub/..", "\"" + dir_ + "/open\" on the way to \"" + dir_ + "/open/sub/..\"" + changed},
        // Writing a socket is connecting to it.
        {dir_ + "/root/socket", ""},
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

// Programs and data that another user placed or could change, named by the
// variables that root's tool would run or load them by: root's tool refuses
// them before it starts anything, and no program runs. nobody's program is
// theirs; root's script that everybody may write, nobody rewrites; in a
// directory that everybody may write, nobody could rename a program over
// root's FileCheck; root's sound engine is not started with bases there.
TEST_F(root_environment_test, the_tool_runs_nothing_that_another_user_can_change)
{
    const program_result_t placed = run_program(as_nobody(
        {"sh", "-c", "printf '#!/bin/sh\\ntouch \"%s\"\\n' \"$1\" > \"$0\" && chmod 755 \"$0\"", dir_ + "/u/evil", ran_}));
    ASSERT_EQ(placed.status, 0) << placed.err;
    root_script(dir_ + "/root/anyones", fs::perms::all);
    const program_result_t rewritten =
        run_program(as_nobody({"sh", "-c", "printf '#!/bin/sh\\ntouch \"%s\"\\n' \"$1\" > \"$0\"", dir_ + "/root/anyones", ran_}));
    ASSERT_EQ(rewritten.status, 0) << rewritten.err;
    const fs::perms runnable = fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec;
    root_script(dir_ + "/shared/FileCheck", runnable);
    root_script(dir_ + "/root/engine", runnable);
    fs::create_directory(dir_ + "/shared/bases");
    fs::create_directory(dir_ + "/tmp");
    const std::string changed = " could be changed by another user";
    const struct {
        std::vector<std::string> args;
        const char* variable;
        std::string path;
        std::string refused;
        std::map<std::string, std::string> more;
    } cases[] = {
        {{"scan", "-a", dir_ + "/root"}, "ORV_VADODOR_EXE", dir_ + "/u/evil",
         "\"" + dir_ + "/u\" on the way to \"" + dir_ + "/u/evil\" belongs to another user", {}},
        {{"rawscan", dir_ + "/root"}, "ORV_SCAN_ENGINE_EXE", dir_ + "/u/evil",
         "\"" + dir_ + "/u\" on the way to \"" + dir_ + "/u/evil\" belongs to another user", {}},
        {{"rawscan", dir_ + "/root"}, "ORV_SCAN_ENGINE_EXE", dir_ + "/root/anyones",
         "\"" + dir_ + "/root/anyones\"" + changed, {}},
        {{"scan", "-a", dir_ + "/root"}, "ORV_FILE_CHECK_EXE", dir_ + "/shared/FileCheck",
         "\"" + dir_ + "/shared\" on the way to \"" + dir_ + "/shared/FileCheck\"" + changed,
         {{"ORV_VADODOR_EXE", dir_ + "/root/engine"}}},
        {{"rawscan", dir_ + "/root"}, "ORV_VIRUS_BASE", dir_ + "/shared/bases",
         "\"" + dir_ + "/shared\" on the way to \"" + dir_ + "/shared/bases\"" + changed,
         {{"ORV_SCAN_ENGINE_EXE", dir_ + "/root/engine"}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.variable) + "=" + test.path);
        std::map<std::string, std::string> env = test.more;
        env[test.variable] = test.path;
        env["TMPDIR"] = dir_ + "/tmp";
        const tool_result_t result = run_tool(test.args, env);
        EXPECT_EQ(result.status, ox::EC_PERMISSION_DENIED) << result.err;
        EXPECT_THAT(result.err, HasSubstr(std::string("Error: ") + test.variable + ": " + test.refused));
        EXPECT_FALSE(fs::exists(ran_));
        EXPECT_TRUE(fs::is_empty(dir_ + "/tmp"));
    }
}

// A socket that another user controls, where root's tool would look for the
// daemon: the tool refuses it and never connects.
TEST_F(root_environment_test, the_tool_speaks_to_no_server_of_another_user)
{
    const std::string path = dir_ + "/u/fake.sock";
    const cf_descriptor_t server = bind_socket(path);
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
