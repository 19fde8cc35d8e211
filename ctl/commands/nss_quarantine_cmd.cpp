/*
 * Carries out the NSS quarantine command against the scanner's quarantine list. While the command
 * line is parsed, the action options' notifiers record one mode and the requested key;
 * check_target_path then validates the restore target, and the access object connects the scanner
 * on the event loop. Without an action, each new or grown entry is printed until the scanner's
 * empty list ends the listing. With an action, the first list fixes the pending keys; then a
 * second subscription follows their histories while all operations go out with serials, and each
 * key leaves pending_ids_ once it has an outcome. finish stops the loop, and any reported failure
 * makes run throw.
 */
#include "ctl/commands/nss_quarantine_cmd.h"

#include <filesystem>
#include <stdexcept>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/program_options/value_semantic.hpp>

#include "common/enum_lex.h"
#include "common/log.h"
#include "ctl/commands/command_frame.h"
#include "ctl/commands/entry_blocks.h"
#include "ctl/commands/restore_target.h"
#include "ctl/commands/scan_options.h"
#include "common/name_escape.h"

namespace po = boost::program_options;

namespace {

void log_error(const std::string& text)
{
    if (cf_log_t::level_ <= cf_log_t::Error)
        cf_log(cf_log_t::Error, text);
}

} // namespace

oc_nss_quarantine_cmd_t::oc_nss_quarantine_cmd_t() = default;

oc_nss_quarantine_cmd_t::~oc_nss_quarantine_cmd_t() = default;

po::options_description oc_nss_quarantine_cmd_t::nss_quarantine_options()
{
    auto options = oc_command_options(
        "Show and manage NSS quarantine\nUsage: orvex-ctl nss_quarantine [options]\nAvailable options");
    auto action = [this](action_mode_t mode) {
        return po::value<std::string>()->notifier(
            [this, mode](const std::string& value) { parse_qentry_id(mode, value); });
    };
    options.add_options()
        ("Delete", action(remove), "delete NSS quarantine entry | ALL")
        ("Restore", action(restore), "restore NSS quarantine entry | ALL")
        ("Rescan", action(rescan), "rescan NSS quarantine entry | ALL")
        ("Cure", action(cure), "cure NSS quarantine entry | ALL")
        ("TargetPath", po::value(&target_path_), "restore file(s) to specified path (only with --Restore)");
    oc_scan_options::add_debug(options, debug_);
    return options;
}

void oc_nss_quarantine_cmd_t::run(int argc, char* const* argv)
{
    po::variables_map values = oc_parse_command(nss_quarantine_options(), "_argument", argc, argv, 0);
    oc_handle_help(values, nss_quarantine_options(), "");
    check_target_path(values);
    oc_handle_debug(debug_);
    access_.emplace(io_, [this](std::shared_ptr<oc_nss_connector_t> nss) { on_nss_connected(std::move(nss)); });
    oc_run_loop(io_);
    // report_failure sets failed_ for any single entry, so one failure among many still fails the
    // whole command.
    if (failed_)
        throw ox::EC_UNEXPECTED_ERROR;
}

void oc_nss_quarantine_cmd_t::parse_qentry_id(action_mode_t mode, const std::string& value)
{
    // The notifier of a second action option finds the mode already set.
    if (action_mode_ != none)
        throw std::logic_error("Mutually exclusive options are not allowed");
    action_mode_ = mode;
    // ALL is matched in any case and selects every entry; the keys themselves are collected from
    // the scanner's first list.
    if (boost::iequals(value, "all")) {
        all_ = true;
        return;
    }
    // Example: "17@c2" has its only '@' at index 2 and gives the key ("c2", "17"); "@c2", "17@",
    // "1@2@3" and a value without '@' are rejected.
    std::string::size_type at = value.find('@');
    bool one_at = at != std::string::npos && value.find('@', at + 1) == std::string::npos;
    if (!one_at || at == 0 || at + 1 == value.size()) {
        log_error("Invalid quarantine object ID format");
        throw ox::EC_UNEXPECTED_ERROR;
    }
    pending_ids_.insert({value.substr(at + 1), value.substr(0, at)});
}

void oc_nss_quarantine_cmd_t::check_target_path(const po::variables_map& values)
{
    // Reads action_mode_ and all_, which the action options' notifiers set during parsing, so it
    // must run after parsing.
    if (!values.count("TargetPath"))
        return;
    if (action_mode_ != restore)
        throw std::runtime_error("--TargetPath option can be specified only for --Restore action");
    if (!std::filesystem::path(target_path_).has_root_directory())
        throw std::runtime_error("Path must be absolute: \"" + target_path_ + "\"");
    // Links followed; a path that cannot be examined is no directory.
    std::error_code ignored;
    target_is_directory_ = std::filesystem::is_directory(target_path_, ignored);
    // A single entry may be restored to a file of the scanner's choosing.
    if (!target_is_directory_ && all_)
        throw std::runtime_error("Not a directory: \"" + target_path_ + "\"");
}

void oc_nss_quarantine_cmd_t::on_nss_connected(std::shared_ptr<oc_nss_connector_t> nss)
{
    nss_ = std::move(nss);
    // The mode picks the handler for every notification on this subscription: printing when there
    // is no action, collecting the pending keys otherwise.
    if (action_mode_ == none)
        quarantine_subscription_ =
            nss_->subscribe_to_quarantine([this](const entry_list_t& entries) { print_all_qentries(entries); });
    else
        quarantine_subscription_ =
            nss_->subscribe_to_quarantine([this](const entry_list_t& entries) { get_qentries(entries); });
}

void oc_nss_quarantine_cmd_t::print_all_qentries(const entry_list_t& entries)
{
    for (const ox::QEntry& entry : entries) {
        // The scanner may repeat its list; an entry already kept with at least as long a history
        // is skipped, so each entry is printed once per change.
        if (known_entries_.unchanged(key_of(entry), entry))
            continue;
        oc_print_qentry(entry, oc_block_variant_t::nss);
        known_entries_.remember(key_of(entry), entry);
    }
    // The empty list closes the list the scanner sends.
    if (entries.empty())
        finish();
}

void oc_nss_quarantine_cmd_t::get_qentries(const entry_list_t& entries)
{
    for (const ox::QEntry& entry : entries) {
        if (known_entries_.unchanged(key_of(entry), entry))
            continue;
        // Remembered before anything else, so that the not-found check and restore_path_for can
        // look the entry up later.
        known_entries_.remember(key_of(entry), entry);
        if (all_)
            pending_ids_.insert(key_of(entry));
    }
    if (!entries.empty())
        return;
    // Without ALL exactly the one requested entry is pending.
    if (!all_ && !pending_ids_.empty() && !known_entries_.find(*pending_ids_.begin())) {
        // The requested entry was not in the list, so it is reported as EC_RECORD_NOT_FOUND; after
        // that nothing is pending and finish runs.
        report_failure(*pending_ids_.begin(), cf_enum_lex(ox::EC_RECORD_NOT_FOUND));
        pending_ids_.clear();
    }
    // With ALL and an empty quarantine nothing is pending either, so the command ends without
    // sending anything.
    if (pending_ids_.empty())
        finish();
    else
        send_quarantine_operations();
}

void oc_nss_quarantine_cmd_t::send_quarantine_operations()
{
    // Subscribing again makes the scanner send its list once more; the new
    // handler skips what is already known.
    quarantine_subscription_ =
        nss_->subscribe_to_quarantine([this](const entry_list_t& entries) { handle_quarantine_operations(entries); });
    nss_->set_quarantine_op_handler([this](std::uint32_t serial, const boost::system::error_code& error) {
        handle_quarantine_operations_requests(serial, error);
    });
    std::uint32_t serial = 0;
    // Iterates over a copy because keys with a refused restore target are erased from pending_ids_
    // inside the loop; serials start at 1 and follow key order.
    for (const qentry_key_t& key : std::set<qentry_key_t>(pending_ids_)) {
        std::optional<std::string> restore_path = restore_path_for(key);
        if (!restore_path) {
            pending_ids_.erase(key);
            continue;
        }
        send_operation(++serial, key, *restore_path);
    }
    // Ends the command at once when every key was refused, since no reply would ever arrive for
    // them.
    finish_when_done();
}

void oc_nss_quarantine_cmd_t::send_operation(std::uint32_t serial, const qentry_key_t& key,
                                             const std::string& restore_path)
{
    // Recorded before sending, so that a request error naming this serial can be traced back to
    // its key.
    serials_[serial] = key;
    const auto& [chunk_id, entry_id] = key;
    switch (action_mode_) {
        case remove: return nss_->delete_qentry(serial, chunk_id, entry_id);
        case restore: return nss_->restore_qentry(serial, chunk_id, entry_id, restore_path);
        case rescan: return nss_->rescan_qentry(serial, chunk_id, entry_id);
        case cure: return nss_->cure_qentry(serial, chunk_id, entry_id);
        case none: return;
    }
}

std::optional<std::string> oc_nss_quarantine_cmd_t::restore_path_for(const qentry_key_t& key)
{
    // Delete, rescan and cure ignore the path; a restore to a target that is not a directory goes
    // to the target as given, or to an empty path when none was given.
    if (action_mode_ != restore || !target_is_directory_)
        return target_path_;
    const ox::QEntry* entry = known_entries_.find(key);
    try {
        // An entry that is not known here passes an empty name to oc_restore_target.
        return oc_restore_target(target_path_, entry ? entry->restore_path() : "");
    } catch (const std::runtime_error& refused) {
        report_failure(key, refused.what());
        return std::nullopt;
    }
}

void oc_nss_quarantine_cmd_t::handle_quarantine_operations(const entry_list_t& entries)
{
    for (const ox::QEntry& entry : entries) {
        const qentry_key_t key = key_of(entry);
        if (known_entries_.unchanged(key, entry))
            continue;
        known_entries_.remember(key, entry);
        // Only pending entries that have a history carry an outcome, and the last operation in the
        // history is taken as the answer.
        if (!pending_ids_.count(key) || entry.history().empty())
            continue;
        const ox::QEntryOperation& last = *entry.history().rbegin();
        if (last.result() != ox::EC_OK)
            report_failure(key, cf_enum_lex(last.result()));
        else if (last.action() == ox::QENTRY_ACTION_RESCAN)
            print_rescan(key, last);
        // Any other successful action ends without output; in every case the key leaves pending.
        pending_ids_.erase(key);
    }
    finish_when_done();
}

void oc_nss_quarantine_cmd_t::handle_quarantine_operations_requests(std::uint32_t serial,
                                                                    const boost::system::error_code& error)
{
    // A success shows in the entry's history with the next notification.
    if (!error)
        return;
    auto recorded = serials_.find(serial);
    // A serial that was never recorded is reported under an empty key.
    qentry_key_t key = recorded == serials_.end() ? qentry_key_t() : recorded->second;
    report_failure(key, error.message());
    pending_ids_.erase(key);
    finish_when_done();
}

void oc_nss_quarantine_cmd_t::report_failure(const qentry_key_t& key, const std::string& text)
{
    log_error(id_text(key) + ": " + cf_escape_name(text));
    failed_ = true;
}

void oc_nss_quarantine_cmd_t::print_rescan(const qentry_key_t& key, const ox::QEntryOperation& rescan)
{
    // Skips building the rescan output when Info is not logged.
    if (cf_log_t::level_ > cf_log_t::Info)
        return;
    cf_log(cf_log_t::Info, "ID: " + id_text(key));
    oc_print_report_threats(rescan.rescan_report());
    cf_log(cf_log_t::Info, "");
}

void oc_nss_quarantine_cmd_t::finish_when_done()
{
    if (pending_ids_.empty())
        finish();
}

void oc_nss_quarantine_cmd_t::finish()
{
    // Closing the scanner and stopping the loop make the oc_run_loop call in run return.
    nss_->close();
    io_.stop();
}

std::string oc_nss_quarantine_cmd_t::id_text(const qentry_key_t& key)
{
    // Passes the entry id first and the chunk id second, the reverse of the key's order and the
    // same order as the "<entry_id>@<chunk_id>" form the options take.
    return oc_qentry_id_text(key.second, key.first);
}

oc_nss_quarantine_cmd_t::qentry_key_t oc_nss_quarantine_cmd_t::key_of(const ox::QEntry& entry)
{
    return {entry.chunk_id(), entry.entry_id()};
}
