#pragma once
// The flow of one raw scan: a path feed walks the paths and hands every
// regular file to the scan engine connector on the command's event loop, with
// at most 64 requests outstanding; each result goes to the reporter. When the
// walk has ended and every request is answered, the event loop is stopped.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "ctl/path_feed.h"
#include "ctl/reporter.h"
#include "ctl/se_connector.h"

class oc_rawscanner_t : public oc_se_connector_t::delegate {
public:
    // Becomes the connector's delegate and starts walking `paths`. A walk that
    // fails as a whole is thrown out of the event loop's run.
    oc_rawscanner_t(boost::asio::io_context& io, std::shared_ptr<oc_se_connector_t> connector,
                    std::shared_ptr<oc_reporter_t> reporter, std::vector<std::string> paths);
    // Stops the walk where it is and waits for its thread.
    ~oc_rawscanner_t() override;
    oc_rawscanner_t(const oc_rawscanner_t&) = delete;
    oc_rawscanner_t& operator=(const oc_rawscanner_t&) = delete;

    void on_result(std::unique_ptr<ox::ScanReport> report, std::uint32_t serial) override;

    // The error code of the first directory that could not be walked; EC_OK
    // when there was none. Read on the event loop's thread.
    ox::ErrorCode walk_status() const { return walk_status_; }

private:
    void submit(const std::string& path);
    // A directory that could not be walked: reported, and the status.
    void walk_failed(const std::string& path, const std::exception_ptr& why);
    void walked(const std::exception_ptr& failure);
    // Stops the event loop once the walk has ended and nothing is outstanding.
    void check_done();
    // Tells the feed what the requests sent and not answered hold.
    void report_held();

    boost::asio::io_context& io_;
    std::shared_ptr<oc_se_connector_t> connector_;
    std::shared_ptr<oc_reporter_t> reporter_;
    bool walk_finished_ = false;
    // The path length of each serial sent and not answered.
    std::map<std::uint32_t, std::size_t> sent_;
    std::size_t sent_bytes_ = 0;
    ox::ErrorCode walk_status_ = ox::EC_OK;
    // Last, so that the walk starts when everything else is in place.
    oc_path_feed_t feed_;
};
