#pragma once
// The daemon of fake_suite_t with the records peer in place of the stand-in's
// file checker, in a temporary directory, for runs of the threats and
// quarantine commands.

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "fake_suite.h"
#include "fcheck_records_peer.h"
#include "tool_process.h"
#include "tests/support/temp_dir.h"

class records_suite_t {
public:
    records_suite_t()
    {
        suite_ = std::make_unique<fake_suite_t>(dir);
        // Bound to the path that the daemon hands out, over the stand-in's socket.
        fcheck = std::make_unique<fcheck_records_peer_t>(suite_->fcheck_path);
    }

    ~records_suite_t()
    {
        fcheck.reset();
        suite_.reset();
    }

    // Runs orvex-ctl with `args` against this suite, times in UTC.
    tool_result_t run(const std::vector<std::string>& args) const
    {
        return run_tool(args, {{"ORV_PUBLIC_SOCKET", suite_->public_path}, {"TZ", "UTC"}});
    }

    std::vector<ox::Public2VadodorMessage> daemon_requests() const { return suite_->daemon_requests(); }

    temp_dir_t temp_{"ctl-"};
    std::string dir = temp_.path().string();
    std::unique_ptr<fcheck_records_peer_t> fcheck;

private:
    std::unique_ptr<fake_suite_t> suite_;
};
