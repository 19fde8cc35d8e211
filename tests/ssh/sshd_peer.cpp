/*
 * Runs a real OpenSSH server for tests, alongside helpers that run shell commands and make key
 * pairs with ssh-keygen. sshd_peer_t makes host keys in its temporary directory, writes a
 * configuration with the caller's lines first, and spawns sshd in the foreground with its standard
 * error going to a log file. It then polls until the chosen loopback port accepts connections, and
 * throws with the log text if sshd exits first or 20 seconds pass. The destructor sends SIGTERM
 * and waits for the process.
 */
#include "sshd_peer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>


// The spawned sshd gets the test process's environment through this.
extern char** environ;

namespace ox::ssh::test {
namespace {

const char* const sshd = "/usr/sbin/sshd";

// Binding port 0 lets the system choose a free port. The acceptor closes on return, and sshd later
// binds that number.
unsigned short free_loopback_port()
{
    boost::asio::io_context loop;
    boost::asio::ip::tcp::acceptor acceptor(loop, {boost::asio::ip::address_v4::loopback(), 0});
    return acceptor.local_endpoint().port();
}

// A successful connect means sshd is listening.
bool accepts_connections(unsigned short port)
{
    boost::asio::io_context loop;
    boost::asio::ip::tcp::socket socket(loop);
    boost::system::error_code error;
    socket.connect({boost::asio::ip::address_v4::loopback(), port}, error);
    return !error;
}

} // namespace

void run(const std::string& command)
{
    // Any nonzero wait status counts as failure: a nonzero exit or a shell that cannot run.
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

std::string make_key(const std::string& directory, const std::string& name, const std::string& type,
                     const std::string& format, const std::string& pass_phrase)
{
    const std::string path = directory + "/" + name;
    // The pass phrase is single-quoted, so an empty one still gives -N '' and a phrase with spaces
    // stays a single argument.
    run("ssh-keygen -q -t " + type + " -m " + format + " -N '" + pass_phrase + "' -f " + path);
    return path;
}

bool sshd_peer_t::available()
{
    // sshd runs only as root, and the binary must exist and be executable.
    return geteuid() == 0 && access(sshd, X_OK) == 0;
}

sshd_peer_t::sshd_peer_t(const std::string& config)
{
    // The server's keys and log are root's alone, as the test users see it.
    std::filesystem::permissions(directory_, std::filesystem::perms::owner_all);
    // sshd refuses to start without its privilege separation directory.
    mkdir("/run/sshd", 0755);
    make_key(directory_, "host_rsa", "rsa");
    make_key(directory_, "host_dsa", "dsa");
    port_ = free_loopback_port();
    const std::string config_path = directory_ + "/sshd_config";
    // sshd keeps the first value of a keyword: the caller's lines come first.
    std::ofstream(config_path) << config << "ListenAddress 127.0.0.1:" << port_ << "\n"
                               << "HostKey " << directory_ << "/host_rsa\n"
                               << "HostKey " << directory_ << "/host_dsa\n"
                               << "KexAlgorithms +diffie-hellman-group14-sha1,diffie-hellman-group1-sha1\n"
                               << "HostKeyAlgorithms +ssh-rsa,ssh-dss\n"
                               << "PubkeyAcceptedAlgorithms +ssh-rsa,ssh-dss\n"
                               << "Ciphers +3des-cbc\nMACs +hmac-sha1-96\n"
                               << "PidFile none\nUsePAM no\nStrictModes no\nLogLevel ERROR\n";

    const std::string log_path = directory_ + "/sshd.log";
    // -D keeps sshd in the foreground, so pid_ is the server itself and can be killed and waited
    // for; -e sends its log to standard error.
    std::vector<std::string> args = {sshd, "-D", "-e", "-f", config_path};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 2 in the child is opened on the log file, mode 0600, so standard error lands
    // where log() reads it.
    posix_spawn_file_actions_addopen(&actions, 2, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Whatever the test ignores or blocks, the server starts without.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    // With all signals set back to default and an empty mask, the server is not affected by the
    // test process's signal dispositions.
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const int spawned = posix_spawn(&pid_, sshd, &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start sshd");

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!accepts_connections(port_)) {
        int status;
        // sshd has already exited, for example on a bad configuration. pid_ is cleared so the
        // destructor does not signal or wait on a reaped process.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("sshd ended: " + log());
        }
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("sshd does not listen: " + log());
        // Polls every 10 ms until the deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

sshd_peer_t::~sshd_peer_t()
{
    // pid_ is -1 when sshd already ended during startup.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // Waiting reaps the child, so no zombie stays behind after the test.
        waitpid(pid_, nullptr, 0);
    }
}

std::string sshd_peer_t::log() const
{
    std::ifstream in(directory_ + "/sshd.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace ox::ssh::test
