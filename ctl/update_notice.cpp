/*
 * Shows an interactive user an update notice before a command runs. It connects to the public
 * daemon and reads its config, subscribes to update info when version notification is on, and
 * prints a centred box of asterisks on standard error. The whole exchange is bounded by a time
 * limit, and every failure is swallowed.
 */
#include "ctl/update_notice.h"

#include <unistd.h>

#include <iostream>
#include <memory>

#include "common/name_escape.h"
#include "ctl/public_connector.h"
#include "root_config.pb.h"

std::string oc_update_box(const std::string& version, const std::string& news_url)
{
    std::string first = "Update available " + version.substr(0, version.rfind('.'));
    std::string second = "See " + news_url + " to update";
    const std::string& longer = first.size() >= second.size() ? first : second;
    std::size_t difference = longer.size() - std::min(first.size(), second.size());
    std::string border(longer.size() + 12, '*');
    // The longer line gets five spaces on each side, and the shorter line gets the difference
    // split between its sides with the odd space on the right. Example: lengths 20 and 15 give
    // difference 5, left 7 and right 8. Both lines are then 32 wide, the border's 20 + 12.
    auto frame = [&](const std::string& text) {
        // Compared by address, so with equal lengths first counts as the longer line; second then
        // gets left 5 and right 5, the same width.
        if (&text == &longer)
            return "*     " + text + "     *";
        std::size_t left = difference / 2 + 5;
        return "*" + std::string(left, ' ') + text + std::string(left + difference % 2, ' ') + "*";
    };
    return border + "\n" + frame(first) + "\n" + frame(second) + "\n" + border + "\n";
}

void oc_check_new_version(std::chrono::milliseconds limit)
{
    // The notice is shown only when both streams are terminals, so pipes and redirected output
    // never receive the box.
    if (!::isatty(STDERR_FILENO) || !::isatty(STDOUT_FILENO))
        return;
    boost::asio::io_context io;
    std::shared_ptr<oc_public_connector_t> daemon;
    try {
        daemon = oc_public_connector_t::connect(io);
        auto on_update = [&daemon](const ox::UpdateInfo& update) {
            if (update.has_version_info() && update.version_info().current_version_outdated())
                std::cerr << oc_update_box(cf_escape_name(update.version_info().version()),
                                           cf_escape_name(update.version_info().news_url()));
            daemon->close();
        };
        daemon->get_config(ox::APP_VADODOR, [&daemon, on_update](const ox::AppConfig& config) {
            if (config.HasExtension(ox::vadodor_config) && config.GetExtension(ox::vadodor_config).version_notification())
                daemon->subscribe_to_update(on_update);
            else
                daemon->close();
        });
        // run_for caps the wait at limit; the handlers close the connection themselves to end
        // sooner.
        io.run_for(limit);
    } catch (...) {
        // The notice is a courtesy: whatever failed, the command runs as usual.
    }
    // After a timeout or a failure, the connection is closed and the context runs until no handler
    // is pending, so the closing's handlers finish before io and daemon go out of scope.
    try {
        if (daemon)
            daemon->close();
        io.restart();
        io.run();
    } catch (...) {
    }
}
