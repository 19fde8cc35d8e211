#pragma once
// The RedIdovo display: the network checker's local clients and its peers to
// and from remote sites, summed from its statistics notifications and drawn
// once a second with what arrived since the previous drawing.

#include <memory>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include "ctl/display.h"
#include "ncheck_appstat.pb.h"

class oc_display_ncheck_t : public oc_display_t, public std::enable_shared_from_this<oc_display_ncheck_t> {
public:
    // Throws std::runtime_error "Failed to initialize display".
    static std::shared_ptr<oc_display_ncheck_t> create(boost::asio::io_context& io);

    // Arms the refresh timer.
    void start() override;
    // Adds the counters to the entries of the same client or peer; draws nothing.
    void show_ncheck_stat(const ox::NCheckAppStat& stat) override;

private:
    explicit oc_display_ncheck_t(boost::asio::io_context& io);

    void arm_timer();
    // Reads a key, draws the tables and empties them. Throws system_error
    // "timer" for a failed wait, and what handle_key throws.
    void handle_timer(const boost::system::error_code& error);
    void draw_clients(std::size_t limit);
    void draw_peers(std::vector<ox::NCheckPeerStat>& peers, std::size_t limit);
    void draw_counters(const ox::NCheckScanStat& scan);

    int screen_rows_ = 0;
    int screen_columns_ = 0;
    int current_row_ = 0;
    std::vector<ox::NCheckPeerStat> peers_out_;
    std::vector<ox::NCheckPeerStat> peers_in_;
    std::vector<ox::NCheckClientStat> clients_;
    boost::asio::steady_timer timer_;
};
