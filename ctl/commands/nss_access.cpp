/*
 * Bridges the daemon's application information to a connection with the NSS scanner, using the
 * subscription only once and then dropping the daemon's connector.
 */
#include "ctl/commands/nss_access.h"

oc_nss_access_t::oc_nss_access_t(boost::asio::io_context& io, connected_t connected)
    : io_(io), connected_(std::move(connected)), daemon_(oc_public_connector_t::connect(io))
{
    appinfo_subscription_ =
        daemon_->subscribe_to_appinfo([this](const oc_public_connector_t::appinfo_list_t& infos) { on_appinfo(infos); });
}

void oc_nss_access_t::on_appinfo(const oc_public_connector_t::appinfo_list_t& infos)
{
    // Only the first notification counts, even when more were already read.
    appinfo_subscription_.disconnect();
    // Called only after the disconnect above, so a notification already queued cannot connect the
    // scanner a second time.
    connected_(oc_nss_connector_t::connect(io_, infos));
    daemon_->close();
}
