/*
 * Drives the mail check as a chunk consumer. send takes the chunks of one file after another: a
 * file's first chunk opens a check under a fresh serial, and its last chunk closes the check with
 * the rule set and the envelope. Closed checks wait by serial until the connector calls on_ready
 * or on_alarm, which reports the file, frees its slot and pumps again. A file whose reading failed
 * cancels its open check. The scan is the connector's delegate from start until its destructor.
 */
#include "ctl/maild_scan.h"

#include <stdexcept>

#include "common/enum_lex.h"
#include "common/error.h"
#include "common/log.h"
#include "ctl/mail_report.h"
#include "ctl/paths.h"
#include "ctl/replacement_file.h"

namespace {

// What may wait unsent for the service: as much as the chunk queue holds.
const std::size_t max_unsent = 32 << 20;

// The verdict of a rule set without variables to decide on: its first rule
// without conditions; pass without rules. False when a rule with conditions
// comes first.
bool reduce(const ox::RuleSet& rules, ox::RuleAction& action)
{
    // Example: an empty rule set gives pass, and a first rule without conditions gives its own
    // action whatever rules follow it.
    if (rules.rule().empty()) {
        action.mutable_pass();
        return true;
    }
    const ox::Rule& first = rules.rule(0);
    if (!first.condition().empty())
        return false;
    action = first.action();
    return true;
}

} // namespace

std::shared_ptr<oc_maild_scan_t> oc_maild_scan_t::start(boost::asio::io_context& io, oc_maild_connector_t& connector,
                                                        oc_ncheck_queue_t& queue, oc_reporter_t& reporter,
                                                        const ox::RuleSet& rules, const oc_envelope_t& envelope)
{
    std::shared_ptr<oc_maild_scan_t> scan(new oc_maild_scan_t(io, connector, queue, reporter, rules, envelope));
    // The delegate is set before the first pump, so answers to the first CHECKs find this scan.
    connector.set_delegate(scan.get());
    oc_chunk_consumer_t::start(scan);
    return scan;
}

oc_maild_scan_t::oc_maild_scan_t(boost::asio::io_context& io, oc_maild_connector_t& connector,
                                 oc_ncheck_queue_t& queue, oc_reporter_t& reporter, const ox::RuleSet& rules,
                                 const oc_envelope_t& envelope)
    : oc_chunk_consumer_t(io, queue, reporter), connector_(connector), rules_(rules), envelope_(envelope)
{
}

oc_maild_scan_t::~oc_maild_scan_t()
{
    // Unhooks the scan so that the connector no longer calls into it; replies that arrive later
    // find no delegate and are rejected.
    connector_.set_delegate(nullptr);
}

bool oc_maild_scan_t::send(const oc_ncheck_chunk_t& chunk)
{
    if (connector_.unsent_size() > max_unsent)
        return false;
    auto open = open_checks_.find(chunk.path);
    if (open == open_checks_.end()) {
        // The limits apply only when a new message would start, so an open message's remaining
        // chunks keep flowing; held_.hold keeps the path bytes counted for as long as the check
        // lives.
        if (full())
            return false;
        check_t check{next_serial_++, chunk.path, chunk.place, 0, held_.hold(chunk.path_bytes())};
        open = open_checks_.emplace(chunk.path, std::move(check)).first;
    }
    check_t& check = open->second;
    connector_.send_data(check.serial, chunk.data.data(), chunk.size());
    check.size += chunk.size();
    // A single-chunk file, with more false, opens, sends and closes its check in one call.
    if (chunk.more)
        return true;
    connector_.finish_check(check.serial, rules_, envelope_, true);
    // The check moves from open, keyed by path, to pending, keyed by serial, because the answer
    // names only the serial.
    pending_checks_.emplace(check.serial, check);
    open_checks_.erase(open);
    return true;
}

void oc_maild_scan_t::end_failed_file(const oc_ncheck_chunk_t& chunk)
{
    // Part of the message is with the service: it must not be checked alone.
    auto open = open_checks_.find(chunk.path);
    if (open != open_checks_.end()) {
        connector_.cancel(open->second.serial);
        open_checks_.erase(open);
    }
    reporter_.error(chunk.path, chunk.failure);
}

void oc_maild_scan_t::on_ready(std::uint32_t serial, const ox::RuleSet& rules, const std::string* data,
                               md::MimeScanReport& report)
{
    auto pending = pending_checks_.find(serial);
    if (pending == pending_checks_.end())
        throw std::runtime_error("MailD: Unexpected READY");
    const check_t& check = pending->second;
    oc_mail_report_t mail;
    mail.path = check.path;
    mail.size = check.size;
    // An unreducible verdict is reported as an error before any write-back, so its changed message
    // is never written.
    if (!reduce(rules, mail.action)) {
        reporter_.error(check.path, std::make_exception_ptr(std::runtime_error("Cannot reduce rule set")));
    } else if (data && !write_back(check, *data)) {
        // The service's change of the message is not made: that file's error.
        reporter_.error(check.path, std::make_exception_ptr(std::runtime_error(cf_enum_lex(ox::SE_WRITE_ERROR))));
    } else {
        // Swapping takes the report out of the reply without copying it.
        mail.report.Swap(&report);
        mail.modified = data != nullptr;
        reporter_.mail_report(mail);
    }
    // Erasing frees the check's slot and its held path bytes; the pump may then start another
    // message.
    pending_checks_.erase(pending);
    post_pump();
}

bool oc_maild_scan_t::write_back(const check_t& check, const std::string& data)
{
    std::string failure;
    // Without a place nothing is tried and failure stays empty, which selects the first warning
    // text.
    const bool written = check.place && oc_try_file_change(
                                            [&] {
                                                oc_replacement_file_t file(check.place);
                                                file.write(data);
                                                return file.commit();
                                            },
                                            failure);
    if (!written && cf_log_t::level_ <= cf_log_t::Warning)
        cf_log(cf_log_t::Warning,
               failure.empty() ? "File changed while it was checked, changed message not written: " +
                                     oc_quoted(check.path)
                               : "Changed message not written: " + failure);
    return written;
}

void oc_maild_scan_t::on_alarm(std::uint32_t serial, const ox::Error& error)
{
    // Open checks are keyed by path, so an alarm that comes before the closing CHECK is found by a
    // scan over them; the file's remaining chunks are then skipped.
    for (auto open = open_checks_.begin(); open != open_checks_.end(); ++open) {
        if (open->second.serial != serial)
            continue;
        reporter_.error(open->first, cf_make_exception_ptr(error));
        skip_rest_of(open->first);
        open_checks_.erase(open);
        return post_pump();
    }
    auto pending = pending_checks_.find(serial);
    if (pending == pending_checks_.end())
        throw std::runtime_error("MailD: Unexpected alarm");
    reporter_.error(pending->second.path, cf_make_exception_ptr(error));
    pending_checks_.erase(pending);
    post_pump();
}
