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
    return oc_main(argc, argv);
}
