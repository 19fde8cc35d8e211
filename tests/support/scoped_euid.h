#pragma once
// The process's effective user changed for the scope, so that what it opens
// meanwhile is that user's (a client socket, whose credentials its server
// takes at the connect), and given back at the end of the scope, also when an
// exception leaves it: the tests after it run as they started. Needs root.

#include <sys/types.h>

class scoped_euid_t {
public:
    // Throws std::system_error when the user cannot be taken.
    explicit scoped_euid_t(uid_t uid);
    // Aborts the program when the user of before cannot be taken back.
    ~scoped_euid_t();
    scoped_euid_t(const scoped_euid_t&) = delete;
    scoped_euid_t& operator=(const scoped_euid_t&) = delete;

private:
    uid_t saved_;
};
