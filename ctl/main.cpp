#include <csignal>
#include <exception>
#include <memory>

#include "common/log.h"
#include "common/protobuf_log.h"
#include "common/terminate.h"
#include "ctl/log.h"
#include "ctl/tool_main.h"

int main(int argc, char** argv)
{
    cf_set_terminate();
    cf_log_t::level_ = cf_log_t::Info;
    cf_set_log(std::make_shared<oc_log_t>());
    cf_set_protobuf_log_handler();
    // A reader that goes away makes the next write of the output fail with
    // EPIPE, which ends the command through its normal path: its private
    // children are stopped and its files removed (oc_output_watch_t).
    std::signal(SIGPIPE, SIG_IGN);
    return oc_main(argc, argv);
}
