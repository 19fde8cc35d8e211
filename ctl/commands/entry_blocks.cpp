/*
 * Prints threat records and quarantine entries as blocks of Info log lines. oc_print_threat and
 * oc_print_qentry build each block from shared helpers: name_or_number and remote_user_text feed
 * file_info_line, and the recursive report walkers print the viruses of a report and of its nested
 * items. Every line goes through line(), so the level checks at the top of the public functions
 * keep whole blocks out of the log. oc_qentry_cure decides from the history whether an entry
 * counts as cured.
 */
#include "ctl/commands/entry_blocks.h"

#include <grp.h>
#include <pwd.h>

#include <vector>

#include "common/enum_lex.h"
#include "common/log.h"
#include "common/time_text.h"
#include "common/name_escape.h"

namespace {

void line(const std::string& text)
{
    cf_log(cf_log_t::Info, text);
}

// The name that `lookup` (getpwuid_r or getgrgid_r) finds for `id`, else `id` in decimal.
template <typename Id, typename Entry>
std::string name_or_number(Id id, int (*lookup)(Id, Entry*, char*, std::size_t, Entry**), char* Entry::*name)
{
    // A fixed 16384-byte buffer: if the entry does not fit, the lookup fails and the number is
    // printed instead.
    std::vector<char> buffer(16384);
    Entry entry;
    Entry* found = nullptr;
    // A success with a null result means there is no such entry; that case and any error both fall
    // back to the decimal id.
    if (lookup(id, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->*name;
    return std::to_string(id);
}

// "ip", "user (ip)", "domain\user (ip)" and the like; a domain needs a user.
// The NSS scanner's records name the user alone. Each part is escaped on its
// own, so that the backslash between domain and user stays single.
std::string remote_user_text(const ox::RemoteUser& who, oc_block_variant_t variant)
{
    const std::string user = cf_escape_name(who.user());
    // The NSS variant shows only the escaped user, never the ip or domain.
    if (variant == oc_block_variant_t::nss)
        return user;
    std::string text = who.has_ip() ? cf_escape_name(who.ip()) : "";
    if (!who.has_user())
        return text;
    text = text.empty() ? user : user + " (" + text + ")";
    return who.has_domain() ? cf_escape_name(who.domain()) + "\\" + text : text;
}

std::string file_info_line(const ox::FileStat& stat, const ox::RemoteUser& who, oc_block_variant_t variant,
                           std::uint64_t modified)
{
    // The owner reads "name:group", with each side falling back to its number, e.g. "1000:root";
    // the joined text is then escaped once.
    std::string owner = name_or_number<uid_t, passwd>(stat.uid(), ::getpwuid_r, &passwd::pw_name) + ":" +
                        name_or_number<gid_t, group>(stat.gid(), ::getgrgid_r, &group::gr_name);
    std::string text = "File info: size = " + std::to_string(stat.size()) + " bytes, owner = " + cf_escape_name(owner);
    std::string remote = remote_user_text(who, variant);
    if (!remote.empty())
        text += ", remote user = " + remote;
    return text + ", last modified = " + cf_time_text(modified);
}

std::string virus_text(const ox::Virus& virus)
{
    return cf_escape_name(virus.name()) + " (" + cf_enum_lex(virus.type()) + ")";
}

int count_viruses(const ox::ScanReport& report)
{
    // Counts the report's own viruses plus, recursively, those of all nested items.
    int count = report.virus_size();
    for (const ox::ScanReport& item : report.item())
        count += count_viruses(item);
    return count;
}

// The first virus of the report or, depth first, of its items; null without one.
const ox::Virus* first_virus(const ox::ScanReport& report)
{
    if (report.virus_size() > 0)
        return &report.virus(0);
    for (const ox::ScanReport& item : report.item())
        if (const ox::Virus* found = first_virus(item))
            return found;
    return nullptr;
}

void print_threat_lines(const ox::ScanReport& report)
{
    if (report.virus_size() > 0) {
        std::string text;
        for (const ox::Virus& virus : report.virus())
            text += (text.empty() ? "" : ", ") + virus_text(virus);
        line("Threat: " + text);
    }
    // An archive report adds one summary line over the whole tree. Example: three viruses in all,
    // the first named Eicar, give "Threat: Eicar ... (infected archive with 3 threats)". When no
    // virus is found, the name part is empty.
    if (report.has_archive()) {
        int count = count_viruses(report);
        const ox::Virus* first = first_virus(report);
        std::string name = first ? cf_escape_name(first->name()) : "";
        if (count > 1)
            name += " ...";
        line("Threat: " + name + " (infected archive with " + std::to_string(count) + " threats)");
    }
}

// One line per virus of the report and, depth first, of its items; with
// `cure_state` each line ends with a blank and the cure state of the report
// that holds the virus, when that report tells one.
void print_report_threats(const ox::ScanReport& report, bool cure_state)
{
    std::string state;
    if (cure_state)
        state = " " + std::string(!report.has_cured() ? "" : report.cured() ? "(cured)" : "(not cured)");
    for (const ox::Virus& virus : report.virus())
        line("Threat: " + virus_text(virus) + state);
    for (const ox::ScanReport& item : report.item())
        print_report_threats(item, cure_state);
}

} // namespace

void oc_print_threat(const ox::FileThreat& threat, oc_block_variant_t variant)
{
    // Checked once up front, so a block is printed whole or not at all and none of its texts are
    // built needlessly.
    if (cf_log_t::level_ > cf_log_t::Info)
        return;
    const ox::ScanReport& report = threat.report();
    std::string id = "ID: " + std::to_string(threat.threat_id());
    // A report with an error gives a single id line naming the error and skips the path, threats
    // and file info; the history lines follow in either case.
    if (report.has_error()) {
        line(id + "; " + cf_enum_lex(report.error()));
    } else {
        line(id);
        line("Path: " + cf_escape_name(report.object()));
        print_threat_lines(report);
        line(file_info_line(threat.stat(), threat.who(), variant, threat.stat().mtime()));
    }
    line("History: " + cf_time_text(threat.detection_time()) + "; FOUND by " + cf_enum_lex(threat.origin()) +
         " (pid " + std::to_string(threat.origin_pid()) + ")");
    for (const ox::FileOperation& operation : threat.history()) {
        // Any result other than EC_OK is shown as FAILED followed by that result's name.
        std::string outcome =
            operation.result() == ox::EC_OK ? "OK" : "FAILED; " + cf_enum_lex(operation.result());
        line("History: " + cf_time_text(operation.action_time()) + "; " + cf_enum_lex(operation.action()) + " " +
             outcome);
    }
    // The empty line separates one block from the next.
    line("");
}

void oc_print_qentry(const ox::QEntry& entry, oc_block_variant_t variant)
{
    if (cf_log_t::level_ > cf_log_t::Info)
        return;
    line("ID: " + oc_qentry_id_text(entry.entry_id(), entry.chunk_id()));
    line("Original path: " + cf_escape_name(entry.report().object()));
    line("Quarantined: " + cf_time_text(entry.creation_time()));
    const bool fcheck = variant == oc_block_variant_t::fcheck;
    // A cure time is shown only for the file checker's entries, and only when the last history
    // operation is a successful cure.
    if (const ox::QEntryOperation* cure = oc_qentry_cure(entry); cure && fcheck)
        line("Cured: " + cf_time_text(cure->action_time()));
    // Quarantine entries pass the file's ctime, where threat records pass its mtime.
    line(file_info_line(entry.stat(), entry.who(), variant, entry.stat().ctime()));
    print_report_threats(entry.report(), fcheck);
    line("");
}

void oc_print_report_threats(const ox::ScanReport& report)
{
    if (cf_log_t::level_ <= cf_log_t::Info)
        print_report_threats(report, false);
}

std::string oc_qentry_id_text(const std::string& entry_id, const std::string& chunk_id)
{
    return cf_escape_name(entry_id + "@" + chunk_id);
}

const ox::QEntryOperation* oc_qentry_cure(const ox::QEntry& entry)
{
    if (entry.history_size() == 0)
        return nullptr;
    // Only the last history entry decides: an earlier successful cure followed by any other
    // operation yields null.
    const ox::QEntryOperation& last = entry.history(entry.history_size() - 1);
    return last.action() == ox::QENTRY_ACTION_CURE && last.result() == ox::EC_OK ? &last : nullptr;
}
