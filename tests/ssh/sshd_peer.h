#pragma once

#include <sys/types.h>

#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"

namespace ox::ssh::test {

// A real OpenSSH server on a private loopback port, with its own
// configuration, an RSA and a DSA host key (PEM) in a temporary directory and
// the legacy algorithms of our client enabled. Runs only as root (sshd
// insists); available() says whether it can.
class sshd_peer_t {
public:
    // `config` comes before the basic configuration (listen address, host
    // keys, algorithms, no PAM, no PID file, LogLevel ERROR) and so overrides it.
    explicit sshd_peer_t(const std::string& config = "");
    ~sshd_peer_t();
    sshd_peer_t(const sshd_peer_t&) = delete;
    sshd_peer_t& operator=(const sshd_peer_t&) = delete;

    static bool available();
    unsigned short port() const { return port_; }
    const std::string& directory() const { return directory_; }
    // What the server wrote to its standard error.
    std::string log() const;

private:
    temp_dir_t dir_{"sshd-"};
    std::string directory_ = dir_.path().string();
    unsigned short port_ = 0;
    pid_t pid_ = -1;
};

// The local user of a test run, with a password and a home directory.
using ::test_user_t;

// Makes a key pair with ssh-keygen in `directory`: the private key as `name`
// (PEM, traditional format unless `format` says otherwise), the public key as
// `name`.pub; returns the private key's path.
std::string make_key(const std::string& directory, const std::string& name, const std::string& type,
                     const std::string& format = "PEM", const std::string& pass_phrase = "");

// Runs `command` with the shell; throws std::runtime_error when it fails.
void run(const std::string& command);

} // namespace ox::ssh::test
