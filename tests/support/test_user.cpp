#include "tests/support/test_user.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "tests/support/keeper.h"

namespace {

// Test processes run side by side and useradd, chpasswd and userdel take a
// lock on the password files: runs `command` again while another one holds it,
// until `deadline`; false when it never succeeded.
bool run_until(const std::string& command, std::chrono::steady_clock::time_point deadline)
{
    while (std::system((command + " 2>/dev/null").c_str()) != 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

} // namespace

test_user_t::test_user_t() : directory_("oxuser-")
{
    home_ = (directory_ / "home").string();
    static int serial = 0;
    name_ = "oxu" + std::to_string(::getpid()) + "x" + std::to_string(serial++);
    password_ = "Pw-" + name_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    if (!run_until("useradd -U -m -d " + home_ + " -s /bin/sh " + name_, deadline))
        throw std::runtime_error("cannot add user " + name_);
    keeper_cleanup(cleanup());
    if (!run_until("echo '" + name_ + ":" + password_ + "' | chpasswd", deadline))
        throw std::runtime_error("cannot set the password of " + name_);
}

test_user_t::~test_user_t()
{
    // userdel removes the user's own group with it.
    run_until("userdel " + name_, std::chrono::steady_clock::now() + std::chrono::seconds(20));
    keeper_withdraw(cleanup());
}

void test_user_t::authorize(const std::string& public_key_file) const
{
    const std::string command = "mkdir -p " + home_ + "/.ssh && cp " + public_key_file + " " + home_
                                + "/.ssh/authorized_keys && chown -R " + name_ + " " + home_ + "/.ssh";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

std::string test_user_t::cleanup() const
{
    return "userdel " + name_ + " 2>/dev/null; groupdel " + name_ + " 2>/dev/null";
}
