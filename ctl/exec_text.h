#pragma once
// A remote command whose whole standard output is read as text: when it is
// complete the completion gets the command; a command that wrote to standard
// error is logged as the Warning "Exec '<command>': <reason>" instead.

#include <functional>
#include <string>
#include <utility>

#include "ctl/exec.h"

template <typename Derived> class oc_exec_text_t : public oc_exec_t {
public:
    using completion_t = std::function<void(const Derived&)>;

    const std::string& path() const { return path_; }

protected:
    oc_exec_text_t(std::int32_t priority, std::string command, std::string path, completion_t completion)
        : oc_exec_t(priority, std::move(command)), path_(std::move(path)), completion_(std::move(completion))
    {
    }

    const std::string& text() const { return output_; }

private:
    void output(const char* data, std::size_t n) override { output_.append(data, n); }
    void finish() override
    {
        if (wrote_to_stderr())
            return warn_failed();
        if (completion_t completion = std::move(completion_))
            completion(static_cast<const Derived&>(*this));
    }

    std::string path_;
    completion_t completion_;
    std::string output_;
};
