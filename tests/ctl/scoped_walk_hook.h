#pragma once
// A hook that the walk runs before it enters each directory, set for a scope
// and taken away at its end, also when the test throws: a hook left behind
// would run in every later test's walk, with references to a test that ended.

#include <functional>
#include <string>

#include "ctl/walk.h"

class scoped_walk_hook_t {
public:
    explicit scoped_walk_hook_t(std::function<void(const std::string& path)> hook)
    {
        oc_set_walk_before_entering(std::move(hook));
    }
    ~scoped_walk_hook_t() { oc_set_walk_before_entering({}); }
    scoped_walk_hook_t(const scoped_walk_hook_t&) = delete;
    scoped_walk_hook_t& operator=(const scoped_walk_hook_t&) = delete;
};
