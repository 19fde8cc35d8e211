#pragma once
// The load display: one row per scanning origin with its load averages,
// redrawn from every statistics notification of the daemon.

#include <memory>

#include "ctl/display.h"

class oc_display_generic_t : public oc_display_t, public std::enable_shared_from_this<oc_display_generic_t> {
public:
    // Throws std::runtime_error "Failed to initialize display".
    static std::shared_ptr<oc_display_generic_t> create(boost::asio::io_context& io);

    // Draws the heading of the empty screen, shown with the next key read.
    void start() override;
    void show_root_stat(const ox::RootAppStat& stat) override;

private:
    using oc_display_t::oc_display_t;
};
