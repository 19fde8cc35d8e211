#include "ctl/output_watch.h"

#include <mutex>

#include <boost/asio/post.hpp>

#include "common/log.h"
#include "common/system_error.h"

namespace {

// Guarded by cf_log_t::mutex_, under which the sink writes.
boost::asio::io_context* watched = nullptr;
// A failure not reported yet.
int failure = 0;
// The watched run has been ended already.
bool reported = false;

void report_locked()
{
    if (!watched || failure == 0)
        return;
    boost::asio::post(*watched, [error = failure] { throw cf_system_error(error, "Standard output"); });
    failure = 0;
    reported = true;
}

} // namespace

oc_output_watch_t::oc_output_watch_t(boost::asio::io_context& io)
{
    std::lock_guard<boost::mutex> lock(cf_log_t::mutex_);
    watched = &io;
    report_locked();
}

oc_output_watch_t::~oc_output_watch_t()
{
    std::lock_guard<boost::mutex> lock(cf_log_t::mutex_);
    watched = nullptr;
    reported = false;
}

void oc_output_failed(int error)
{
    if (reported)
        return;
    if (failure == 0)
        failure = error;
    report_locked();
}
