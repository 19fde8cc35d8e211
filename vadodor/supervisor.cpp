#include "vadodor/supervisor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/log.h"
#include "common/make_log.h"
#include "error.pb.h"
#include "vadodor/fallback_log.h"
#include "vadodor/inventory.h"
#include "vadodor/monitor.h"
#include "vadodor/quoted_path.h"
#include "vadodor/version.h"

namespace {

// Why the file cannot serve as the configuration; empty when it can be read.
std::string unreadable_reason(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::string("open: ") + std::strerror(errno);
    struct stat status {};
    std::string reason;
    if (::fstat(fd, &status) < 0)
        reason = std::string("fstat: ") + std::strerror(errno);
    else if (!S_ISREG(status.st_mode))
        reason = "not a regular file";
    ::close(fd);
    return reason;
}

} // namespace

cf_supervisor_t::cf_supervisor_t(cf_inventory_t& inventory) : inventory_(inventory) {}

void cf_supervisor_t::start(const std::string&, const std::string& config_path, bool)
{
    config_path_ = config_path;
    load("IniStore: Cannot load config: ");
    cf_log_t::level_ = cf_log_t::Notice;
    cf_set_log(cf_make_log(cf_daemon_log_record()));
    cf_log(cf_log_t::Notice, std::string("VadodoR ") + cf_daemon_version);
    inventory_.monitor().apply_runlist({});
}

void cf_supervisor_t::reload()
{
    load("IniStore: Cannot reload config: ");
    inventory_.monitor().apply_runlist(inventory_.monitor().runlist());
}

void cf_supervisor_t::load(const char* failure)
{
    std::string reason = unreadable_reason(config_path_);
    if (reason.empty())
        return;
    cf_log(cf_log_t::Error, failure + reason + ": " + cf_quoted_path(config_path_));
    throw ox::EC_BAD_CONFIG;
}
