#pragma once
// orvex-ctl nssquarantine: lists the NSS-volume scanner's quarantine, or
// deletes, restores, rescans or cures one entry or every entry. The requests
// all go out at once; each entry's outcome comes with its history in a later
// notification of the scanner.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/system/error_code.hpp>

#include "ctl/commands/known_records.h"
#include "ctl/commands/nss_access.h"

class oc_nss_quarantine_cmd_t {
public:
    enum action_mode_t { none = 0, remove = 1, restore = 2, rescan = 3, cure = 4 };

    oc_nss_quarantine_cmd_t();
    ~oc_nss_quarantine_cmd_t();

    // The whole command; returns for status 0, throws the bare
    // EC_UNEXPECTED_ERROR when any entry failed, and throws every other failure.
    void run(int argc, char* const* argv);

private:
    // (chunk_id, entry_id), the order in which the entries are worked on.
    using qentry_key_t = std::pair<std::string, std::string>;
    using entry_list_t = oc_nss_connector_t::entry_list_t;

    boost::program_options::options_description nss_quarantine_options();
    // The action options' notifier: sets the mode and reads "all" or one
    // "<entry_id>@<chunk_id>". Throws std::logic_error for a second action;
    // a malformed id logs "Invalid quarantine object ID format" and throws
    // the bare EC_UNEXPECTED_ERROR.
    void parse_qentry_id(action_mode_t mode, const std::string& value);
    // Throws std::runtime_error for a target path without a restore, a
    // relative one, or one that is no directory for every entry.
    void check_target_path(const boost::program_options::variables_map& values);
    void on_nss_connected(std::shared_ptr<oc_nss_connector_t> nss);
    void print_all_qentries(const entry_list_t& entries);
    void get_qentries(const entry_list_t& entries);
    void send_quarantine_operations();
    void send_operation(std::uint32_t serial, const qentry_key_t& key, const std::string& restore_path);
    // Where the entry is restored to: into the target directory under the
    // file name of its own path, else the target path as given. A file name
    // that would lead out of the target directory is reported as the entry's
    // failure, and the result is empty.
    std::optional<std::string> restore_path_for(const qentry_key_t& key);
    void handle_quarantine_operations(const entry_list_t& entries);
    void handle_quarantine_operations_requests(std::uint32_t serial, const boost::system::error_code& error);
    // Logs "<id>: <text>" at Error and counts the command as failed.
    void report_failure(const qentry_key_t& key, const std::string& text);
    void print_rescan(const qentry_key_t& key, const ox::QEntryOperation& rescan);
    void finish_when_done();
    void finish();

    static std::string id_text(const qentry_key_t& key);
    static qentry_key_t key_of(const ox::QEntry& entry);

    bool debug_ = false;
    std::string target_path_;
    bool target_is_directory_ = false;
    action_mode_t action_mode_ = none;
    bool all_ = false;
    bool failed_ = false;
    std::set<qentry_key_t> pending_ids_;
    std::map<std::uint32_t, qentry_key_t> serials_;
    oc_known_records_t<qentry_key_t, ox::QEntry> known_entries_;
    boost::asio::io_context io_;
    std::shared_ptr<oc_nss_connector_t> nss_;
    std::optional<oc_nss_access_t> access_;
    boost::signals2::scoped_connection quarantine_subscription_;
};
