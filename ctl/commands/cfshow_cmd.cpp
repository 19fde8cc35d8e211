/*
 * Implements orvex-ctl cfshow by asking the daemon for option-value trees and printing the pairs
 * that match. Without a query or Uncut, it first reads the daemon's application info to learn the
 * installed sections. It then fetches those sections one at a time, appending each answer to the
 * kept trees until none remain. With a query or Uncut, it asks for the query's path, or the whole
 * tree, at once. A whole tree too large to send falls back to the same section-by-section
 * fetching, with the section names taken from the defaults tree. Every path ends in on_lexmap,
 * which prints through print and for_each_shown and then stops the loop.
 */
#include "ctl/commands/cfshow_cmd.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include <boost/program_options/value_semantic.hpp>
#include <boost/system/system_error.hpp>

#include "common/lex_key.h"
#include "common/log.h"
#include "common/name_escape.h"
#include "common/secret_field.h"
#include "ctl/commands/autonomous_vadodor.h"
#include "ctl/commands/command_frame.h"
#include "ctl/env_defaults.h"
#include "ctl/locale.h"
#include "ctl/log_batch.h"
#include "ctl/secret_option.h"
#include "ctl/vadodor_task.h"
#include "root_appinfo.pb.h"

namespace po = boost::program_options;

namespace {

// Thrown from on_lexmap inside a handler, so it leaves io_.run, oc_run_loop and run alike.
[[noreturn]] void no_options()
{
    throw std::runtime_error("No options found");
}

// Paths and values are the configuration's, which local users may write: their
// control characters are escaped. Backslashes stay, since the INI file reads
// them as ordinary characters and the printed values are read back; so does a
// TAB in a value, while a name shows it as `ls -b` does.
void notice(const std::string& line)
{
    if (cf_log_t::level_ <= cf_log_t::Notice)
        cf_log(cf_log_t::Notice, line);
}

} // namespace

oc_cfshow_cmd_t::oc_cfshow_cmd_t() = default;

oc_cfshow_cmd_t::~oc_cfshow_cmd_t() = default;

po::options_description oc_cfshow_cmd_t::cfshow_options()
{
    auto options = oc_command_options(
        "Show active configuration\nUsage: orvex-ctl cfshow [<section>][.<key>] [options]\nAvailable options");
    // Each bool_switch writes into its member when the parsed values are notified, so run sees
    // them once oc_parse_command returns.
    options.add_options()
        ("Autonomous,a", po::bool_switch(&autonomous_), "start autonomous component set")
        ("Uncut", po::bool_switch(&uncut_), "include non-installed components")
        ("Changed", po::bool_switch(&changed_), "show only changed options")
        ("Ini", po::bool_switch(&ini_), "format output like ini-file")
        ("Value", po::bool_switch(&value_), "show only the option value")
        ("Debug,d", po::bool_switch(&debug_), "extended diagnostic output");
    return options;
}

void oc_cfshow_cmd_t::run(int argc, char* const* argv)
{
    // At most one positional value is kept under _query; the command name itself goes to
    // oc_parse_command's hidden _command.
    po::variables_map values = oc_parse_command(cfshow_options(), "_query", argc, argv, 1);
    // Help exits the process here, before any connection is made; Debug only raises the log level.
    oc_handle_help(values, cfshow_options(), oc_env_defaults_t().autonomous_help());
    oc_handle_debug(debug_);
    if (values.count("_query"))
        query_ = values["_query"].as<std::vector<std::string>>().front();
    // A query implies Uncut: the asked path is shown whether or not its section belongs to an
    // installed component, and the application info is never read.
    if (!query_.empty()) {
        uncut_ = true;
        query_pieces_ = cf_lex_split_path(query_);
    }

    // Either way start receives a connected socket: with Autonomous through the callback given to
    // oc_start_autonomous_vadodor, else at once over the public socket.
    if (autonomous_)
        task_ = oc_start_autonomous_vadodor(io_, debug_, [this](oc_local_socket_t&& socket) { start(std::move(socket)); });
    else
        start(oc_connect_vadodor(io_, "public", oc_env_defaults_t().public_socket()));
    // Returns once on_lexmap stops io_; an exception from any handler also leaves through here.
    oc_run_loop(io_);
}

void oc_cfshow_cmd_t::start(oc_local_socket_t&& socket)
{
    daemon_ = oc_public_connector_t::create(std::move(socket));
    // Uncut needs every section, so there is no need to look up the installed ones.
    if (uncut_)
        get_lexmap();
    else
        get_installed_apps();
}

void oc_cfshow_cmd_t::get_installed_apps()
{
    // The connection is kept in appinfo_ so that on_appinfo can drop it after the first answer
    // that holds the daemon's entry.
    appinfo_ = daemon_->subscribe_to_appinfo([this](const oc_public_connector_t::appinfo_list_t& infos) {
        on_appinfo(infos);
    });
}

void oc_cfshow_cmd_t::on_appinfo(const oc_public_connector_t::appinfo_list_t& infos)
{
    // Only the daemon's own entry lists the installed components; an answer without it does
    // nothing, and the subscription stays connected.
    for (const ox::AppInfo& info : infos) {
        if (info.app() != ox::APP_VADODOR)
            continue;
        // The daemon's trees hold the sections in the order of the
        // components' numbers, the daemon's own first.
        std::vector<std::pair<int, std::string>> shown = {{ox::APP_VADODOR, "Root"}};
        // Each installed component adds its INI section name, paired with its component number for
        // the sort below.
        for (const ox::InstalledApp& app : info.GetExtension(ox::root_info).installed_app())
            shown.emplace_back(app.app(), app.ini_section());
        // Stable, so pairs with equal numbers keep their listed order: [(9,"B"),(4,"A"),(4,"C")]
        // sorts to A, C, B.
        std::stable_sort(shown.begin(), shown.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // installed_ keeps the normalised names for for_each_shown's section filter; a section
        // whose normalised name repeats is asked for only once, under its first spelling.
        for (const auto& [app, section] : shown)
            if (installed_.insert(cf_lex_key_normalize(section)).second)
                sections_.push_back(section);
        // get_next_section takes sections from the back, so reversing makes it ask for them in the
        // sorted order.
        std::reverse(sections_.begin(), sections_.end());
        // Without this, a later application info update would start a second round of section
        // requests.
        appinfo_.disconnect();
        return get_next_section();
    }
}

oc_lexmap_query_t oc_cfshow_cmd_t::shown_trees(std::optional<std::string> path) const
{
    oc_lexmap_query_t query;
    query.active = !changed_;
    query.master = changed_;
    // Tells an unchanged option from one that does not exist.
    query.hardcoded = changed_;
    query.path = std::move(path);
    return query;
}

void oc_cfshow_cmd_t::get_lexmap()
{
    auto shown = [this](const oc_wire_lexmap_t& active, const oc_wire_lexmap_t& hardcoded,
                        const oc_wire_lexmap_t& master) { on_lexmap(active, hardcoded, master); };
    // A queried path is asked for with no refusal handler, so a too-large answer for it is never
    // split into sections.
    if (!query_.empty())
        return daemon_->get_lexmap(shown_trees(oc_to_utf(query_)), shown);
    daemon_->get_lexmap(shown_trees(std::nullopt), shown,
                        [this](const cf_proto_exception_t& refusal) { on_whole_refused(refusal); });
}

void oc_cfshow_cmd_t::on_whole_refused(const cf_proto_exception_t& refusal)
{
    // Only a size refusal can be worked around; any other refusal is rethrown and ends the
    // command.
    if (refusal.code() != ox::EC_BAD_MESSAGE_SIZE)
        throw refusal;
    // The defaults name every section, and take little room.
    oc_lexmap_query_t names;
    names.hardcoded = true;
    // The active and master trees of this answer are ignored; only the section names are used.
    daemon_->get_lexmap(names, [this](const oc_wire_lexmap_t&, const oc_wire_lexmap_t& defaults,
                                      const oc_wire_lexmap_t&) { on_section_names(defaults); });
}

void oc_cfshow_cmd_t::on_section_names(const oc_wire_lexmap_t& defaults)
{
    // installed_ stays empty on this path, which is harmless: it runs only with Uncut, when
    // for_each_shown does not filter by section.
    defaults.for_each([this](const oc_wire_lexmap_t::option_t& section) { sections_.emplace_back(section.key); });
    std::reverse(sections_.begin(), sections_.end());
    get_next_section();
}

void oc_cfshow_cmd_t::get_next_section()
{
    // Once every section has answered, the accumulated trees are printed as if they had come in
    // one answer.
    if (sections_.empty())
        return on_lexmap(active_, hardcoded_, master_);
    // Moved out before pop_back, which would destroy the string.
    std::string section = std::move(sections_.back());
    sections_.pop_back();
    // A section too large to send alone ends the command with the refusal.
    daemon_->get_lexmap(shown_trees(std::move(section)),
                        [this](const oc_wire_lexmap_t& active, const oc_wire_lexmap_t& hardcoded,
                               const oc_wire_lexmap_t& master) { on_section(active, hardcoded, master); });
}

void oc_cfshow_cmd_t::on_section(const oc_wire_lexmap_t& active, const oc_wire_lexmap_t& hardcoded,
                                 const oc_wire_lexmap_t& master)
{
    // The answer's bytes are gone once it is handled.
    active_.append(active.copied_to(kept_));
    hardcoded_.append(hardcoded.copied_to(kept_));
    master_.append(master.copied_to(kept_));
    // Each section is asked for only after the previous one has answered, so the requests never
    // overlap.
    get_next_section();
}

std::size_t oc_cfshow_cmd_t::for_each_shown(const oc_wire_lexmap_t& tree, bool installed_only,
                                            const std::function<void(const oc_option_t&, bool)>& visit) const
{
    // Masking is decided once per walk: a value is masked unless oc_shows_secrets allows secrets,
    // and then only where oc_is_secret_option names the path.
    const bool mask = !oc_shows_secrets();
    std::size_t shown = 0;
    oc_walk_options(
        tree,
        [&](std::string_view key) { return !installed_only || installed_.count(cf_lex_key_normalize(key)); },
        [&](const oc_option_t& option) {
            // Pairs outside the query's path are skipped before counting, so the returned count is
            // exactly the number of visit calls.
            if (!oc_path_begins_with(option.path, query_pieces_))
                return;
            ++shown;
            visit(option, mask && oc_is_secret_option(cf_lex_split_path(option.path)));
        });
    return shown;
}

void oc_cfshow_cmd_t::on_lexmap(const oc_wire_lexmap_t& active, const oc_wire_lexmap_t& hardcoded,
                                const oc_wire_lexmap_t& master)
{
    // Nothing changed is still a valid answer for an option that exists.
    if (print(changed_ ? master : active) == 0 &&
        (value_ || !changed_ || for_each_shown(hardcoded, false, [](const oc_option_t&, bool) {}) == 0))
        no_options();
    // Stopping io_ is what lets oc_run_loop, and so run, return.
    io_.stop();
}

std::size_t oc_cfshow_cmd_t::print(const oc_wire_lexmap_t& source) const
{
    auto value = [](const oc_option_t& option, bool masked) {
        return masked ? std::string(cf_secret_mask) : option.value();
    };
    const oc_log_batch_t batch;
    if (value_) {
        std::string only;
        // found lives in the lambda's own state and starts false; the second matching pair throws,
        // so Value needs a query that names a single option.
        const std::size_t shown = for_each_shown(source, !uncut_, [&, found = false](const oc_option_t& option,
                                                                                     bool masked) mutable {
            if (std::exchange(found, true))
                throw std::runtime_error("More than one option value found");
            only = value(option, masked);
        });
        // Zero pairs print nothing and return 0, which sends on_lexmap to no_options.
        if (shown == 1)
            notice(cf_escape_value(only));
        return shown;
    }
    if (ini_) {
        // The layout gathers every pair during the walk and writes its lines only afterwards.
        oc_ini_layout_t layout;
        const std::size_t shown = for_each_shown(
            source, !uncut_, [&](const oc_option_t& option, bool masked) { layout.add(option, masked); });
        layout.write(
            [](const std::string& line) { notice(line.starts_with('[') ? cf_escape_controls(line) : cf_escape_value(line)); });
        return shown;
    }
    // Default mode: one line per pair, its path with control characters escaped and its value,
    // masked or not, with the value escape.
    return for_each_shown(source, !uncut_, [&](const oc_option_t& option, bool masked) {
        notice(cf_escape_controls(option.path) + " = " + cf_escape_value(value(option, masked)));
    });
}
