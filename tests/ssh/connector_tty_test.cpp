// Password and keyboard-interactive logins of the tool's SSH connector typed
// on a real terminal (tmux) against a real OpenSSH server: the question
// appears, the typing is not shown, the login succeeds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "ctl/temp_dir.h"
#include "sshd_peer.h"
#include "tests/support/temp_dir.h"

namespace {

using ox::ssh::test::sshd_peer_t;
using ox::ssh::test::test_user_t;

std::string output_of(const std::string& command)
{
    std::string text;
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::array<char, 4096> chunk;
    while (pipe && std::fgets(chunk.data(), chunk.size(), pipe.get()) != nullptr)
        text += chunk.data();
    return text;
}

// A private tmux server with one window that runs `command`. Its socket lies
// in a folder of the test's own, so that no tmux folder is left in /tmp.
class terminal_t {
public:
    explicit terminal_t(const std::string& command) : socket_((dir_ / "tmux").string())
    {
        ox::ssh::test::run("tmux -S " + socket_ + " -f /dev/null new-session -d -x 160 -y 40 \"" + command
                           + "; sleep 30\"");
    }
    ~terminal_t() { std::system(("tmux -S " + socket_ + " kill-server 2>/dev/null").c_str()); }

    std::string screen() const { return output_of("tmux -S " + socket_ + " capture-pane -p"); }
    void type(const std::string& text) const
    {
        ox::ssh::test::run("tmux -S " + socket_ + " send-keys -l '" + text + "'");
        ox::ssh::test::run("tmux -S " + socket_ + " send-keys Enter");
    }
    // Polls the screen until it shows `text`; throws after a while.
    std::string wait_for(const std::string& text) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            const std::string shown = screen();
            if (shown.find(text) != std::string::npos)
                return shown;
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("the terminal never showed '" + text + "':\n" + shown);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

private:
    const temp_dir_t dir_{"tmux-"};
    const std::string socket_;
};

// The probe gets a HOME of its own, so that no real known-hosts file is touched.
std::string probe_command(const oc_temp_dir_t& home, const sshd_peer_t& sshd, const test_user_t& user)
{
    return "HOME=" + home.path() + " " ORVEX_BINARY_DIR "/tests/ssh/ssh_login_probe " + std::to_string(sshd.port())
           + " " + user.name();
}

bool tmux_available()
{
    return std::system("tmux -V >/dev/null 2>&1") == 0;
}

TEST(SshConnectorOnTerminal, AsksThePasswordWithoutEcho)
{
    if (!sshd_peer_t::available() || !tmux_available())
        GTEST_SKIP() << "needs root for sshd, and tmux";
    const sshd_peer_t sshd("LogLevel VERBOSE\n");
    const test_user_t user;
    const oc_temp_dir_t home;
    const terminal_t terminal(probe_command(home, sshd, user));
    // The screen drops trailing blanks.
    terminal.wait_for("Password for user " + user.name() + ":");
    terminal.type(user.password());
    const std::string shown = terminal.wait_for("Authenticated");
    EXPECT_EQ(shown.find(user.password()), std::string::npos) << shown;
    EXPECT_NE(sshd.log().find("Accepted password for " + user.name()), std::string::npos) << sshd.log();
}

TEST(SshConnectorOnTerminal, AnswersKeyboardInteractivePromptsWithoutEcho)
{
    if (!sshd_peer_t::available() || !tmux_available())
        GTEST_SKIP() << "needs root for sshd, and tmux";
    const sshd_peer_t sshd("LogLevel VERBOSE\nUsePAM yes\nKbdInteractiveAuthentication yes\n"
                           "PasswordAuthentication no\nPubkeyAuthentication no\n");
    const test_user_t user;
    const oc_temp_dir_t home;
    const terminal_t terminal(probe_command(home, sshd, user));
    terminal.wait_for("Password:");
    terminal.type(user.password());
    const std::string shown = terminal.wait_for("Authenticated");
    EXPECT_EQ(shown.find(user.password()), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Password for user"), std::string::npos) << "password is not listed by the server";
    EXPECT_NE(sshd.log().find("Accepted keyboard-interactive/pam for " + user.name()), std::string::npos)
        << sshd.log();
}

} // namespace
