#pragma once
// Holds the calling thread, and the processes it starts meanwhile, to one
// processor for the scope, so that a parent and its fresh child take turns
// on it as on a busy machine; the thread's processors are restored at the end.

#include <sched.h>

class scoped_one_core_t {
public:
    // Holds to the processor the thread runs on now; throws std::system_error
    // when the thread's processors cannot be read or set.
    scoped_one_core_t();
    ~scoped_one_core_t();
    scoped_one_core_t(const scoped_one_core_t&) = delete;
    scoped_one_core_t& operator=(const scoped_one_core_t&) = delete;

private:
    cpu_set_t saved_;
};
