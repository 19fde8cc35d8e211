/*
 * Runs the quarantine command: checks the options, connects to the daemon, gets the file checker's
 * socket, then lists the quarantine or runs one delete, restore or cure. An operation first
 * collects the entries to act on into pending_entries_, and for restore a matching path in
 * restore_paths_. It then works the queue one entry at a time: entry_operation_ acts on the front,
 * complete_front reports, pops and calls next_qentry, which stops io_ once the queue is empty. An
 * empty list from the subscription is treated as the end of the listing. Each failure is logged
 * and counted, and any failure makes run throw after the loop.
 */
#include "ctl/commands/quarantine_cmd.h"

#include <filesystem>
#include <stdexcept>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/program_options/value_semantic.hpp>
#include <boost/system/system_error.hpp>

#include "common/error.h"
#include "common/log.h"
#include "ctl/commands/autonomous_vadodor.h"
#include "ctl/commands/command_frame.h"
#include "ctl/commands/entry_blocks.h"
#include "ctl/commands/restore_target.h"
#include "ctl/commands/scan_options.h"
#include "ctl/env_defaults.h"
#include "ctl/error.h"
#include "common/name_escape.h"
#include "ctl/paths.h"

namespace po = boost::program_options;

namespace {

bool is_all(const std::string& value)
{
    // Case is ignored, so "ALL" and "All" both select every entry.
    return boost::iequals(value, "all");
}

// Links followed; a path that cannot be examined is no directory.
bool is_directory(const std::string& path)
{
    std::error_code ignored;
    // The error_code overload reports failure through the ignored code instead of throwing.
    return std::filesystem::is_directory(path, ignored);
}

std::exception_ptr failure(const boost::system::error_code& code)
{
    // Wraps the code in an exception so it can be logged like a failure from the file checker.
    return std::make_exception_ptr(boost::system::system_error(code));
}

} // namespace

oc_quarantine_cmd_t::oc_quarantine_cmd_t() = default;

oc_quarantine_cmd_t::~oc_quarantine_cmd_t() = default;

po::options_description oc_quarantine_cmd_t::quarantine_options()
{
    auto options =
        oc_command_options("Show and manage quarantine\nUsage: orvex-ctl quarantine [options]\nAvailable options");
    oc_scan_options::add_autonomous(options, autonomous_);
    // Each option binds a member string, and an empty one counts as not given. check_options
    // enforces that only one action is used and that TargetPath comes with Restore.
    options.add_options()
        ("Delete", po::value(&delete_id_), "delete quarantine entry | ALL")
        ("Restore", po::value(&restore_id_), "restore quarantine entry | ALL")
        ("Cure", po::value(&cure_id_), "cure quarantine entry | ALL")
        ("TargetPath", po::value(&target_path_), "restore file(s) to specified path (only with --Restore)");
    oc_scan_options::add_debug(options, debug_);
    return options;
}

void oc_quarantine_cmd_t::run(int argc, char* const* argv)
{
    po::variables_map values = oc_parse_command(quarantine_options(), "_argument", argc, argv, 0);
    oc_env_defaults_t environment;
    oc_handle_help(values, quarantine_options(), environment.autonomous_help());
    // Checked before connecting, so a bad combination fails without reaching the daemon.
    check_options();
    oc_handle_debug(debug_);
    task_ = oc_connect_daemon(io_, autonomous_, debug_, [this](oc_local_socket_t&& socket) { start(std::move(socket)); });
    oc_run_loop(io_);
    // The individual errors are already logged; the run as a whole ends with one code.
    if (failure_count_ != 0)
        throw ox::EC_UNEXPECTED_ERROR;
}

void oc_quarantine_cmd_t::check_options() const
{
    // An option given with an empty value counts as absent.
    int actions = !delete_id_.empty() + !restore_id_.empty() + !cure_id_.empty();
    // For example, Delete with Cure counts two actions and throws, and TargetPath with Delete
    // throws because no restore is requested.
    if (actions > 1 || (!target_path_.empty() && restore_id_.empty()))
        throw std::logic_error("Mutually exclusive options are used");
    // A single entry's target is the file checker's to judge: it may name the file itself.
    if (!target_path_.empty() && is_all(restore_id_) && !is_directory(target_path_))
        throw std::logic_error("Target path is not directory");
}

void oc_quarantine_cmd_t::start(oc_local_socket_t&& socket)
{
    daemon_ = oc_public_connector_t::create(std::move(socket));
    daemon_->get_fcheck([this](const std::string& path) { get_fcheck_callback(path); });
}

void oc_quarantine_cmd_t::get_fcheck_callback(const std::string& socket_path)
{
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, "Use FileCheck socket " + oc_quoted(socket_path));
    // Once the checker's socket is known, only the checker connection is used. check_options
    // leaves at most one action for the chain below.
    daemon_->close();
    quarantine_ = oc_fcheck_quarantine_t::connect(io_, socket_path);
    if (!delete_id_.empty())
        do_delete();
    else if (!restore_id_.empty())
        do_restore();
    else if (!cure_id_.empty())
        do_cure();
    else
        do_list();
}

void oc_quarantine_cmd_t::do_list()
{
    quarantine_->subscribe_to_quarantine([this](const entry_list_t& entries) {
        if (entries.empty())
            return io_.stop();
        for (const ox::QEntry& entry : entries)
            oc_print_qentry(entry);
    });
}

void oc_quarantine_cmd_t::do_delete()
{
    // Set before anything is collected, so next_qentry can run it once the queue is filled.
    entry_operation_ = [this] {
        const qentry_ref_t& front = pending_entries_.front();
        quarantine_->delete_qentry(front.chunk_id, front.entry_id,
                                   [this](std::exception_ptr error) { complete_front(error); });
    };
    if (is_all(delete_id_))
        return perform_on_all_qents([this](const ox::QEntry& entry) { pending_entries_.push_back(ref_of(entry)); });
    // An unknown id is the file checker's to refuse: it is not looked up first.
    pending_entries_.push_back(parse_qentry_id(delete_id_));
    // A single delete starts at once, without subscribing to the quarantine.
    next_qentry();
}

void oc_quarantine_cmd_t::do_restore()
{
    entry_operation_ = [this] {
        const qentry_ref_t& front = pending_entries_.front();
        quarantine_->restore_qentry(front.chunk_id, front.entry_id, restore_paths_.front(),
                                    [this](std::exception_ptr error) { complete_front(error); });
    };
    auto collect = [this](const ox::QEntry& entry) {
        try {
            // The path comes first, so a refused name queues neither the path nor the entry and
            // both deques stay aligned.
            restore_paths_.push_back(restore_path_for(entry));
            pending_entries_.push_back(ref_of(entry));
        } catch (const std::runtime_error&) {
            // A refused target is counted as that entry's failure and the entry is skipped.
            report_qentry_result(ref_of(entry), std::current_exception());
        }
    };
    if (is_all(restore_id_))
        return perform_on_all_qents(collect);
    // first_only is true for restore, so only the first match of each list is queued.
    perform_on_qent(parse_qentry_id(restore_id_), true, collect);
}

void oc_quarantine_cmd_t::do_cure()
{
    entry_operation_ = [this] {
        const qentry_ref_t& front = pending_entries_.front();
        quarantine_->cure_qentry(front.chunk_id, front.entry_id,
                                 [this](std::exception_ptr error) { complete_front(error); });
    };
    auto collect = [this](const ox::QEntry& entry) { append_or_report_cured(entry); };
    if (is_all(cure_id_))
        return perform_on_all_qents(collect);
    // For cure, every matching entry of every list is queued.
    perform_on_qent(parse_qentry_id(cure_id_), false, collect);
}

void oc_quarantine_cmd_t::perform_on_all_qents(std::function<void(const ox::QEntry&)> collect)
{
    // collect is copied into the handler because the subscription outlives this call.
    quarantine_->subscribe_to_quarantine([this, collect](const entry_list_t& entries) {
        if (entries.empty())
            return next_qentry();
        for (const ox::QEntry& entry : entries)
            collect(entry);
    });
}

void oc_quarantine_cmd_t::perform_on_qent(const qentry_ref_t& wanted, bool first_only,
                                          std::function<void(const ox::QEntry&)> collect)
{
    quarantine_->subscribe_to_quarantine([this, wanted, first_only, collect](const entry_list_t& entries) {
        if (entries.empty()) {
            // The id is reported as not found only when nothing was queued and nothing failed. A
            // single restore whose target was refused has already failed, so it gets no second
            // report.
            if (pending_entries_.empty() && failure_count_ == 0)
                report_qentry_result(wanted, failure(cf_make_error_code(ox::EC_RECORD_NOT_FOUND)));
            return next_qentry();
        }
        for (const ox::QEntry& entry : entries) {
            if (entry.entry_id() != wanted.entry_id || entry.chunk_id() != wanted.chunk_id)
                continue;
            collect(entry);
            // This leaves only the current list; later lists are still searched.
            if (first_only)
                return;
        }
    });
}

void oc_quarantine_cmd_t::append_or_report_cured(const ox::QEntry& entry)
{
    // An entry for which oc_qentry_cure is true is reported with oc_already_cured instead of being
    // sent.
    if (oc_qentry_cure(entry))
        report_qentry_result(ref_of(entry), failure(oc_make_error_code(oc_already_cured)));
    else
        pending_entries_.push_back(ref_of(entry));
}

void oc_quarantine_cmd_t::next_qentry()
{
    if (pending_entries_.empty())
        return io_.stop();
    entry_operation_();
}

void oc_quarantine_cmd_t::complete_front(const std::exception_ptr& error)
{
    // Reported before the pop, because the reference points into the front element.
    report_qentry_result(pending_entries_.front(), error);
    pending_entries_.pop_front();
    // Restore paths exist only when restoring, one per pending entry.
    if (!restore_paths_.empty())
        restore_paths_.pop_front();
    next_qentry();
}

void oc_quarantine_cmd_t::report_qentry_result(const qentry_ref_t& entry, const std::exception_ptr& error)
{
    std::string id = oc_qentry_id_text(entry.entry_id, entry.chunk_id);
    if (!error) {
        if (cf_log_t::level_ <= cf_log_t::Info)
            cf_log(cf_log_t::Info, id + ": OK");
        return;
    }
    // Every failure counts, whether the entry was refused locally or by the file checker.
    ++failure_count_;
    if (cf_log_t::level_ <= cf_log_t::Error)
        cf_log(cf_log_t::Error, id + ": " + cf_escape_name(cf_exception_text(error)));
}

std::string oc_quarantine_cmd_t::restore_path_for(const ox::QEntry& entry) const
{
    // With no target, or a target that is not a directory, the path is passed on as given, which
    // is empty when none was given.
    if (target_path_.empty() || !is_directory(target_path_))
        return target_path_;
    return oc_restore_target(target_path_, entry.restore_path());
}

oc_quarantine_cmd_t::qentry_ref_t oc_quarantine_cmd_t::parse_qentry_id(const std::string& text)
{
    // Splits at the first "@": "12@ab" gives entry "12" and chunk "ab", and "a@b@c" gives entry
    // "a" and chunk "b@c".
    std::string::size_type at = text.find('@');
    if (at == std::string::npos) {
        if (cf_log_t::level_ <= cf_log_t::Error)
            cf_log(cf_log_t::Error, "Invalid quarantine object ID format");
        throw ox::EC_UNEXPECTED_ERROR;
    }
    // The order is chunk, then entry, following the fields of qentry_ref_t.
    return {text.substr(at + 1), text.substr(0, at)};
}

oc_quarantine_cmd_t::qentry_ref_t oc_quarantine_cmd_t::ref_of(const ox::QEntry& entry)
{
    return {entry.chunk_id(), entry.entry_id()};
}
