#include "ctl/log_batch.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "common/full_io.h"
#include "common/log.h"
#include "ctl/output_watch.h"

namespace {

// Guarded by cf_log_t::mutex_, as every write of the sink is.
int open_batches = 0;
std::string gathered;

const std::size_t write_size = 65536;

// A failed write to standard output ends the running command
// (oc_output_watch_t); one to standard error has nowhere to be reported.
void write_out(int fd, const std::string& text)
{
    boost::system::error_code error;
    cf_write_all(fd, text.data(), text.size(), error);
    if (error && fd == STDOUT_FILENO)
        oc_output_failed(error.category() == boost::system::system_category() ? error.value() : EIO);
}

void write_gathered()
{
    write_out(STDOUT_FILENO, gathered);
    gathered.clear();
}

} // namespace

oc_log_batch_t::oc_log_batch_t()
{
    std::lock_guard<boost::mutex> lock(cf_log_t::mutex_);
    ++open_batches;
}

oc_log_batch_t::~oc_log_batch_t()
{
    std::lock_guard<boost::mutex> lock(cf_log_t::mutex_);
    if (--open_batches == 0 && !gathered.empty())
        write_gathered();
}

void oc_log_batch_t::write_locked(int fd, const std::string& text)
{
    if (fd == STDOUT_FILENO && open_batches > 0) {
        gathered += text;
        if (gathered.size() >= write_size)
            write_gathered();
        return;
    }
    if (!gathered.empty())
        write_gathered();
    write_out(fd, text);
}
