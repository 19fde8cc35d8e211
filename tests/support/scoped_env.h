#pragma once
// A variable of the environment set (or removed) for the processes started
// meanwhile, and restored (or removed) at the end of the scope.

#include <optional>
#include <string>

class scoped_env_t {
public:
    scoped_env_t(const char* name, const std::string& value);
    // Removes the variable for the scope instead.
    explicit scoped_env_t(const char* name);
    ~scoped_env_t();
    scoped_env_t(const scoped_env_t&) = delete;
    scoped_env_t& operator=(const scoped_env_t&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};
