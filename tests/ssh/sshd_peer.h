#pragma once

#include <sys/types.h>

#include <string>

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
    std::string directory_;
    unsigned short port_ = 0;
    pid_t pid_ = -1;
};

// A local user made for one test run, with a password and a home directory
// of its own under a temporary directory; removed again at the end. Needs root.
class test_user_t {
public:
    test_user_t();
    ~test_user_t();
    test_user_t(const test_user_t&) = delete;
    test_user_t& operator=(const test_user_t&) = delete;

    const std::string& name() const { return name_; }
    const std::string& password() const { return password_; }
    const std::string& home() const { return home_; }
    // Writes `public_key_file` (an OpenSSH public key line) as the user's only authorized key.
    void authorize(const std::string& public_key_file) const;

private:
    // The shell command that removes the user and its directory.
    std::string cleanup() const;

    std::string name_;
    std::string password_;
    std::string directory_;
    std::string home_;
};

// Makes a key pair with ssh-keygen in `directory`: the private key as `name`
// (PEM, traditional format unless `format` says otherwise), the public key as
// `name`.pub; returns the private key's path.
std::string make_key(const std::string& directory, const std::string& name, const std::string& type,
                     const std::string& format = "PEM", const std::string& pass_phrase = "");

// Runs `command` with the shell; throws std::runtime_error when it fails.
void run(const std::string& command);

} // namespace ox::ssh::test
