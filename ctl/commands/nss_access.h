#pragma once
// How the NSS commands reach the NSS-volume scanner: the daemon publishes the
// scanner's socket in its application information, so they subscribe to it
// and connect to the socket that the first notification names.

#include <functional>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/signals2/connection.hpp>

#include "ctl/nss_connector.h"
#include "ctl/public_connector.h"

class oc_nss_access_t {
public:
    using connected_t = std::function<void(std::shared_ptr<oc_nss_connector_t>)>;

    // Connects to the daemon's public socket and subscribes to its application
    // information. The first notification connects the scanner, hands the
    // connector to `connected` and closes the daemon's connector; failures
    // there (oc_nss_connector_t::connect) throw out of the event loop.
    oc_nss_access_t(boost::asio::io_context& io, connected_t connected);

private:
    void on_appinfo(const oc_public_connector_t::appinfo_list_t& infos);

    boost::asio::io_context& io_;
    connected_t connected_;
    std::shared_ptr<oc_public_connector_t> daemon_;
    boost::signals2::scoped_connection appinfo_subscription_;
};
