#include "ctl/rawscanner.h"

#include "common/error.h"
#include "ctl/peer_link.h"

namespace {

// Requests sent and not yet answered, paths on their way to the event loop included.
const oc_path_feed_t::amount_t max_outstanding = {64, oc_path_feed_t::byte_bound};

} // namespace

oc_rawscanner_t::oc_rawscanner_t(boost::asio::io_context& io, std::shared_ptr<oc_se_connector_t> connector,
                                 std::shared_ptr<oc_reporter_t> reporter, std::vector<std::string> paths)
    : io_(io), connector_(std::move(connector)), reporter_(std::move(reporter)),
      feed_(io, std::move(paths), false, max_outstanding,
            {[this](const std::string& path) { submit(path); },
             [this](const std::string& path, const std::exception_ptr& why) { walk_failed(path, why); },
             [this](const std::exception_ptr& failure) { walked(failure); }})
{
    connector_->set_delegate(this);
}

oc_rawscanner_t::~oc_rawscanner_t()
{
    connector_->set_delegate(nullptr);
}

void oc_rawscanner_t::submit(const std::string& path)
{
    sent_.emplace(connector_->scan_file(path), path.size());
    sent_bytes_ += path.size();
    report_held();
}

void oc_rawscanner_t::walk_failed(const std::string& path, const std::exception_ptr& why)
{
    reporter_->error(path, why);
    if (walk_status_ == ox::EC_OK)
        walk_status_ = cf_proto_code_of(why);
}

void oc_rawscanner_t::walked(const std::exception_ptr& failure)
{
    if (failure)
        std::rethrow_exception(failure);
    walk_finished_ = true;
    check_done();
}

void oc_rawscanner_t::on_result(std::unique_ptr<ox::ScanReport> report, std::uint32_t serial)
{
    // A result of no outstanding request would unbalance the counts for good:
    // the walk would wait forever or the scan would end before its last result.
    auto sent = sent_.find(serial);
    if (sent == sent_.end())
        oc_throw_peer_fault("ScanEngine", "SCAN_FILE_RESULT", ox::EC_PROTOCOL_VIOLATION);
    sent_bytes_ -= sent->second;
    sent_.erase(sent);
    report_held();
    reporter_->report(*report);
    check_done();
}

void oc_rawscanner_t::check_done()
{
    if (walk_finished_ && sent_.empty())
        io_.stop();
}

void oc_rawscanner_t::report_held()
{
    feed_.holding({sent_.size(), sent_bytes_});
}
