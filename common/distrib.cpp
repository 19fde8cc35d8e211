/*
 * Finds the distribution by running "lsb_release -s -i" once and mapping its trimmed output to a
 * DistribId, falling back to a Fedora file check. A prefetch may start the command early; the
 * first identification takes over that run, and every later call returns the cached value.
 */
#include "common/distrib.h"

#include <unistd.h>

#include <memory>
#include <optional>
#include <set>

#include "common/enum_lex.h"
#include "common/error.h"
#include "common/log.h"
#include "common/program_run.h"

namespace {

const std::vector<const char*> lsb_release_command = {"lsb_release", "-s", "-i"};

// The identifier once found.
std::optional<ox::DistribId> cached;
// The command started by cf_distrib_prefetch, until cf_distrib_id reads it.
std::unique_ptr<cf_program_run_t> prefetched;

void log_debug(const std::string& text)
{
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, text);
}

// The match is exact and case-sensitive. Three spellings map to DI_ASTRA, and any other text maps
// to DI_UNKNOWN.
ox::DistribId identify(const std::string& name)
{
    static const std::pair<const char*, ox::DistribId> names[] = {
        {"Ubuntu", ox::DI_UBUNTU},     {"Debian", ox::DI_DEBIAN}, {"LinuxMint", ox::DI_LINUX_MINT},
        {"Fedora", ox::DI_FEDORA},     {"SUSE LINUX", ox::DI_SLES}, {"CentOS", ox::DI_CENTOS},
        {"neon", ox::DI_NEON}};
    static const std::set<std::string> astra = {"Astra Linux SE", "AstraLinuxSE", "AstraLinuxCE"};
    for (const auto& [text, id] : names) {
        if (name == text)
            return id;
    }
    return astra.count(name) ? ox::DI_ASTRA : ox::DI_UNKNOWN;
}

// Runs the command, or takes the run that the prefetch started.
bool run_lsb_release(std::string& output)
{
    // Moving the prefetched run out leaves `prefetched` empty, so a started command is finished
    // only once.
    std::unique_ptr<cf_program_run_t> run = std::move(prefetched);
    if (!run)
        run = std::make_unique<cf_program_run_t>(lsb_release_command);
    return run->finish(output);
}

ox::DistribId from_lsb_release()
{
    std::string output;
    if (!run_lsb_release(output))
        throw std::runtime_error("lsb_release failed to run");
    // Trailing blanks and the newline are cut off. Output of blanks only gives npos, and npos + 1
    // wraps to 0, so everything is erased and the empty text maps to Unknown.
    output.erase(output.find_last_not_of(" \t\n\r\f\v") + 1);
    log_debug("lsb_release result: " + output);
    return identify(output);
}

ox::DistribId find_distrib_id()
{
    try {
        return from_lsb_release();
    } catch (const std::exception& error) {
        log_debug(cf_what(error));
        return ::access("/etc/fedora-release", F_OK) == 0 ? ox::DI_FEDORA : ox::DI_UNKNOWN;
    }
}

} // namespace

void cf_distrib_prefetch() noexcept
{
    // Once an answer is cached or a run is pending, there is nothing to start.
    if (cached || prefetched)
        return;
    try {
        prefetched = std::make_unique<cf_program_run_t>(lsb_release_command);
    } catch (const std::exception&) {
        // cf_distrib_id runs the command itself and reports what fails.
    }
}

ox::DistribId cf_distrib_id()
{
    // The first call does the lookup and logs it; every later call returns the cached value
    // without running anything.
    if (!cached) {
        cached = find_distrib_id();
        log_debug("Linux release: " + cf_enum_lex(*cached));
    }
    return *cached;
}

std::string cf_distrib_version()
{
    // Always returns an empty string.
    return {};
}
