#pragma once
// The status flags of a descriptor that the tool shares with other processes,
// such as its standard input: the event loop makes a descriptor it reads
// non-blocking, and whoever reads it next (the caller's shell, the rest of a
// pipeline) must find it as it was.

class oc_descriptor_flags_t {
public:
    // Saves the flags of `fd`; when they cannot be read, nothing is restored.
    explicit oc_descriptor_flags_t(int fd);
    // Sets the saved flags again.
    ~oc_descriptor_flags_t();

    oc_descriptor_flags_t(const oc_descriptor_flags_t&) = delete;
    oc_descriptor_flags_t& operator=(const oc_descriptor_flags_t&) = delete;

private:
    const int fd_;
    const int flags_;
};
