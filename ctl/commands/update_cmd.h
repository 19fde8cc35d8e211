#pragma once
// orvex-ctl update: asks the daemon to update the databases and engines and
// follows that one attempt until it ends; with Stop it interrupts the running
// update, with Rollback it restores the files that the last update replaced.

#include <cstdint>
#include <ctime>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/signals2/connection.hpp>

#include "ctl/public_connector.h"
#include "update.pb.h"

class oc_update_cmd_t {
public:
    // Takes over SIGINT, SIGTERM and SIGHUP; throws system_error "add".
    oc_update_cmd_t();
    ~oc_update_cmd_t();

    // The whole command; returns for status 0. Rollback wins over Stop: with
    // both, only the rollback is asked for. Throws what the connectors throw,
    // and a system error with the attempt's exit code when it failed.
    void run(int argc, char* const* argv);

private:
    boost::program_options::options_description update_options();
    void update_started(std::uint32_t attempt_id);
    void update_stopped();
    void on_update(const ox::UpdateInfo& info);
    void on_progress(const ox::UpdateProgress& progress);
    void rolled_back(std::time_t rollback_time);
    void on_signal(const boost::system::error_code& error);

    bool debug_ = false;
    bool stop_ = false;
    bool rollback_ = false;
    boost::asio::io_context io_;
    boost::asio::signal_set signals_;
    std::shared_ptr<oc_public_connector_t> daemon_;
    boost::signals2::scoped_connection subscription_;
    ox::UpdateProgress::Stage last_stage_ = ox::UpdateProgress::PREPARING;
    std::uint32_t attempt_id_ = 0;
};
