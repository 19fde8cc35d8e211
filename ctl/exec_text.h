#pragma once
// A remote command whose whole standard output is read as text, up to a
// bound: when it is complete the completion gets the command. A command that
// wrote to standard error is first logged as the Warning
// "Exec '<shown>': <reason>"; one whose output passes the bound is closed
// at once, with the Warning "Exec '<shown>': Output exceeds <n> bytes".

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "ctl/exec.h"

// The most output of a text command: far more than a link's target, while
// a hostile server's endless one costs no more.
inline constexpr std::size_t oc_exec_text_limit = 4 << 20;

template <typename Derived> class oc_exec_text_t : public oc_exec_t {
public:
    using completion_t = std::function<void(const Derived&)>;

    const std::string& path() const { return path_; }
    // The output passed the bound; what was read of it is dropped.
    bool too_long() const { return too_long_; }

protected:
    oc_exec_text_t(std::int32_t priority, std::string command, std::string path, completion_t completion,
                   std::string shown = "")
        : oc_exec_t(priority, std::move(command), std::move(shown)), path_(std::move(path)),
          completion_(std::move(completion))
    {
    }

    // Empty unless the command succeeded.
    const std::string& text() const { return output_; }

private:
    void output(const char* data, std::size_t n) override
    {
        if (too_long_)
            return;
        if (n <= oc_exec_text_limit - output_.size()) {
            output_.append(data, n);
            return;
        }
        too_long_ = true;
        output_.clear();
        warn("Output exceeds " + std::to_string(oc_exec_text_limit) + " bytes");
        complete();
        abandon();
    }
    void finish() override
    {
        if (failed())
            warn_failed();
        complete();
    }
    void complete()
    {
        if (failed())
            output_.clear();
        if (completion_t completion = std::move(completion_))
            completion(static_cast<const Derived&>(*this));
    }

    std::string path_;
    completion_t completion_;
    std::string output_;
    bool too_long_ = false;
};
