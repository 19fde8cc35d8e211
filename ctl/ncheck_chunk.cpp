/*
 * Starts a file's shared time limit and computes values for the chunk helpers.
 */
#include "ctl/ncheck_chunk.h"

#include <stdexcept>

#include "common/enum_lex.h"
#include "scan_report.pb.h"

void oc_file_clock_t::start()
{
    auto unstarted = std::chrono::steady_clock::time_point::max();
    // Only the unstarted value max is replaced, so the first start wins, even across threads.
    deadline_.compare_exchange_strong(unstarted, std::chrono::steady_clock::now() + limit_);
}

std::size_t oc_ncheck_chunk_t::path_bytes() const
{
    return path.size() + (place ? place->path().size() + place->name().size() : 0);
}

std::exception_ptr oc_scan_timeout_failure()
{
    return std::make_exception_ptr(std::runtime_error(cf_enum_lex(ox::SE_SCAN_TIMEOUT)));
}
