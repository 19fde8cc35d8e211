#pragma once
// A local user made for one test run: an account of the system's own, with a
// group of its own of the same name, a password hashed in /etc/shadow and a
// home directory in a temporary directory of its own (tests/support/temp_dir.h);
// removed again at the end, by the keeper should the test not reach it. Needs
// root.

#include <string>

#include "tests/support/temp_dir.h"

class test_user_t {
public:
    // Throws std::runtime_error when the user cannot be added.
    test_user_t();
    ~test_user_t();
    test_user_t(const test_user_t&) = delete;
    test_user_t& operator=(const test_user_t&) = delete;

    // The user's name, which names its group too.
    const std::string& name() const { return name_; }
    const std::string& password() const { return password_; }
    const std::string& home() const { return home_; }
    // Writes `public_key_file` (an OpenSSH public key line) as the user's only
    // authorized key; throws std::runtime_error when it cannot.
    void authorize(const std::string& public_key_file) const;

private:
    // The shell command that removes the user and its group.
    std::string cleanup() const;

    std::string name_;
    std::string password_;
    temp_dir_t directory_;
    std::string home_;
};
