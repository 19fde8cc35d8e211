/*
 * Maps the command words to their runners and resolves a typed word by a unique prefix of its
 * normalised form. The table is built once, on first use; each runner constructs its command, runs
 * it with the whole command line and destroys it. oc_find_command matches the normalised word
 * against the start of every entry and accepts only a single hit, logging the unknown or ambiguous
 * case before it throws.
 */
#include "ctl/command_table.h"

#include <cctype>

#include "common/exception.h"
#include "common/log.h"
#include "ctl/commands/appinfo_cmd.h"
#include "ctl/commands/baseinfo_cmd.h"
#include "ctl/commands/bootscan_cmd.h"
#include "ctl/commands/certificate_cmd.h"
#include "ctl/commands/cfset_cmd.h"
#include "ctl/commands/cfshow_cmd.h"
#include "ctl/commands/checkmail_cmd.h"
#include "ctl/commands/flowscan_cmd.h"
#include "ctl/commands/idpass_cmd.h"
#include "ctl/commands/netscan_cmd.h"
#include "ctl/commands/nss_quarantine_cmd.h"
#include "ctl/commands/nss_threats_cmd.h"
#include "ctl/commands/procscan_cmd.h"
#include "ctl/commands/proxyscan_cmd.h"
#include "ctl/commands/quarantine_cmd.h"
#include "ctl/commands/rawscan_cmd.h"
#include "ctl/commands/hqconnect_cmd.h"
#include "ctl/commands/hqdisconnect_cmd.h"
#include "ctl/commands/reload_cmd.h"
#include "ctl/commands/remotescan_cmd.h"
#include "ctl/commands/scan_cmd.h"
#include "ctl/commands/stat_cmd.h"
#include "ctl/commands/threats_cmd.h"
#include "ctl/commands/vpn_cmd.h"
#include "ctl/commands/update_cmd.h"

namespace {

// Constructs the command, runs it with the whole command line and destroys it,
// also when it throws.
template <typename Command> void oc_run_command(int argc, char* const* argv)
{
    // A fresh command object for each run, so no option values or state carry over between runs.
    Command command;
    command.run(argc, argv);
}

std::string without_underscores(const std::string& word)
{
    std::string kept;
    for (char c : word)
        if (c != '_')
            kept += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return kept;
}

} // namespace

std::string oc_normalize_command(const std::string& word)
{
    return without_underscores(word);
}

bool oc_is_command(const std::string& word, const std::string& name)
{
    // "Check_Mail" equals "checkmail", but "check" does not: no abbreviation here.
    return without_underscores(word) == without_underscores(name);
}

const oc_command_table_t& oc_command_table()
{
    // Names must already be normalised, since typed words are normalised before they are compared
    // with them.
    static const oc_command_table_t table = {
        {"appinfo", oc_run_command<oc_appinfo_cmd_t>},
        {"baseinfo", oc_run_command<oc_baseinfo_cmd_t>},
        {"bootscan", oc_run_command<oc_bootscan_cmd_t>},
        {"certificate", oc_run_command<oc_certificate_cmd_t>},
        {"cfset", oc_run_command<oc_cfset_cmd_t>},
        {"cfshow", oc_run_command<oc_cfshow_cmd_t>},
        {"checkmail", oc_run_command<oc_checkmail_cmd_t>},
        {"hqconnect", oc_run_command<oc_hqconnect_cmd_t>},
        {"hqdisconnect", oc_run_command<oc_hqdisconnect_cmd_t>},
        {"flowscan", oc_run_command<oc_flowscan_cmd_t>},
        {"idpass", oc_run_command<oc_idpass_cmd_t>},
        {"netscan", oc_run_command<oc_netscan_cmd_t>},
        {"nssquarantine", oc_run_command<oc_nss_quarantine_cmd_t>},
        {"nssthreats", oc_run_command<oc_nss_threats_cmd_t>},
        {"procscan", oc_run_command<oc_procscan_cmd_t>},
        {"proxyscan", oc_run_command<oc_proxyscan_cmd_t>},
        {"quarantine", oc_run_command<oc_quarantine_cmd_t>},
        {"rawscan", oc_run_command<oc_rawscan_cmd_t>},
        {"reload", oc_run_command<oc_reload_cmd_t>},
        {"remotescan", oc_run_command<oc_remotescan_cmd_t>},
        {"scan", oc_run_command<oc_scan_cmd_t>},
        {"stat", oc_run_command<oc_stat_cmd_t>},
        {"threats", oc_run_command<oc_threats_cmd_t>},
        {"update", oc_run_command<oc_update_cmd_t>},
        {"vpn", oc_run_command<oc_vpn_cmd_t>},
    };
    return table;
}

oc_runner_t oc_find_command(const std::string& word)
{
    std::string normalized = oc_normalize_command(word);
    std::vector<const oc_command_table_t::value_type*> matches;
    for (const auto& entry : oc_command_table())
        if (entry.first.compare(0, normalized.size(), normalized) == 0)
            matches.push_back(&entry);
    if (matches.size() == 1)
        return matches.front()->second;
    // The message is only built when Error is shown; the throw happens either way.
    if (cf_log_t::level_ <= cf_log_t::Error) {
        if (matches.empty()) {
            cf_log(cf_log_t::Error, word + ": Unknown command");
        } else {
            std::string names;
            for (const auto* match : matches)
                names += (names.empty() ? "" : ", ") + match->first;
            cf_log(cf_log_t::Error, word + ": Ambiguous command, matches: " + names);
        }
    }
    throw ox::EC_INVALID_ARGUMENT;
}
