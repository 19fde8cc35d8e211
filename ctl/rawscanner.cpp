#include "ctl/rawscanner.h"

#include <boost/asio/post.hpp>

#include "common/error.h"
#include "common/log.h"
#include "common/name_escape.h"
#include "ctl/walk.h"

namespace {

// Requests sent and not yet answered, paths waiting in the event loop's queue included.
const std::size_t max_outstanding = 64;

// Thrown through the walk when the raw scanner goes away; not a std::exception,
// so that the walk's per-entry handling lets it pass.
struct walk_stopped_t {};

} // namespace

oc_rawscanner_t::oc_rawscanner_t(boost::asio::io_context& io, std::shared_ptr<oc_se_connector_t> connector,
                                 std::shared_ptr<oc_reporter_t> reporter, std::vector<std::string> paths)
    : io_(io), connector_(std::move(connector)), reporter_(std::move(reporter))
{
    connector_->set_delegate(this);
    producer_ = std::thread([this, paths = std::move(paths)] { path_producer(paths); });
}

oc_rawscanner_t::~oc_rawscanner_t()
{
    connector_->set_delegate(nullptr);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    slot_free_.notify_all();
    if (producer_.joinable())
        producer_.join();
}

void oc_rawscanner_t::path_producer(const std::vector<std::string>& paths)
{
    std::exception_ptr failure;
    try {
        oc_walk_callbacks_t callbacks;
        callbacks.file = [this](const oc_walked_file_t& file) { submit(file.path); };
        callbacks.subtree_failed = [this](const std::string& path, const std::exception_ptr& why) {
            boost::asio::post(io_, [this, path, why] { walk_failed(path, why); });
        };
        oc_for_each_file(paths, callbacks);
    } catch (const walk_stopped_t&) {
        return;
    } catch (const std::exception& error) {
        if (cf_log_t::level_ <= cf_log_t::Debug)
            cf_log(cf_log_t::Debug, "Path producer: " + cf_escape_controls(cf_what(error)));
        failure = std::current_exception();
    }
    boost::asio::post(io_, [this, failure] { produced(failure); });
}

void oc_rawscanner_t::submit(const std::string& path)
{
    std::unique_lock<std::mutex> lock(mutex_);
    slot_free_.wait(lock, [this] { return stopping_ || submitted_ - answered_ < max_outstanding; });
    if (stopping_)
        throw walk_stopped_t{};
    // Handlers run only while the command runs its loop, and the command holds
    // the raw scanner until then.
    boost::asio::post(io_, [this, path] { sent_.insert(connector_->scan_file(path)); });
    ++submitted_;
}

void oc_rawscanner_t::walk_failed(const std::string& path, const std::exception_ptr& why)
{
    reporter_->error(path, why);
    if (walk_status_ == ox::EC_OK)
        walk_status_ = cf_proto_code_of(why);
}

void oc_rawscanner_t::produced(const std::exception_ptr& failure)
{
    if (failure)
        std::rethrow_exception(failure);
    producer_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    producer_finished_ = true;
    check_done();
}

void oc_rawscanner_t::on_result(std::unique_ptr<ox::ScanReport> report, std::uint32_t serial)
{
    // A result of no outstanding request would unbalance the counts for good:
    // the walk would wait forever or the scan would end before its last result.
    if (sent_.erase(serial) == 0)
        oc_throw_peer_fault("ScanEngine", "SCAN_FILE_RESULT", ox::EC_PROTOCOL_VIOLATION);
    reporter_->report(*report);
    std::lock_guard<std::mutex> lock(mutex_);
    ++answered_;
    slot_free_.notify_one();
    check_done();
}

void oc_rawscanner_t::check_done()
{
    if (producer_finished_ && submitted_ == answered_)
        io_.stop();
}
