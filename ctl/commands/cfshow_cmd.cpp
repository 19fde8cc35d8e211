#include "ctl/commands/cfshow_cmd.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include <boost/program_options/value_semantic.hpp>
#include <boost/system/system_error.hpp>

#include "common/lex_key.h"
#include "common/lex_map.h"
#include "common/log.h"
#include "common/name_escape.h"
#include "ctl/commands/autonomous_vadodor.h"
#include "ctl/commands/command_frame.h"
#include "ctl/env_defaults.h"
#include "ctl/locale.h"
#include "ctl/secret_option.h"
#include "ctl/vadodor_task.h"
#include "root_appinfo.pb.h"

namespace po = boost::program_options;

namespace {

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

std::string shown_option(const std::string& path, const std::string& value)
{
    return cf_escape_controls(path) + " = " + cf_escape_value(value);
}

// A line of the INI layout: a section header is a name; any other line is a
// key of word characters and its value.
std::string shown_ini_line(const std::string& line)
{
    return line.starts_with('[') ? cf_escape_controls(line) : cf_escape_value(line);
}

} // namespace

oc_cfshow_cmd_t::oc_cfshow_cmd_t() = default;

oc_cfshow_cmd_t::~oc_cfshow_cmd_t() = default;

po::options_description oc_cfshow_cmd_t::cfshow_options()
{
    auto options = oc_command_options(
        "Show active configuration\nUsage: orvex-ctl cfshow [<section>][.<key>] [options]\nAvailable options");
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
    po::variables_map values = oc_parse_command(cfshow_options(), "_query", argc, argv, 1);
    oc_handle_help(values, cfshow_options(), oc_env_defaults_t().autonomous_help());
    oc_handle_debug(debug_);
    if (values.count("_query"))
        query_ = values["_query"].as<std::vector<std::string>>().front();
    if (!query_.empty())
        uncut_ = true;

    if (autonomous_)
        task_ = oc_start_autonomous_vadodor(io_, debug_, [this](oc_local_socket_t&& socket) { start(std::move(socket)); });
    else
        start(oc_connect_vadodor(io_, "public", oc_env_defaults_t().public_socket()));
    oc_run_loop(io_);
}

void oc_cfshow_cmd_t::start(oc_local_socket_t&& socket)
{
    daemon_ = oc_public_connector_t::create(std::move(socket));
    if (uncut_)
        get_lexmap();
    else
        get_installed_apps();
}

void oc_cfshow_cmd_t::get_installed_apps()
{
    appinfo_ = daemon_->subscribe_to_appinfo([this](const oc_public_connector_t::appinfo_list_t& infos) {
        on_appinfo(infos);
    });
}

void oc_cfshow_cmd_t::on_appinfo(const oc_public_connector_t::appinfo_list_t& infos)
{
    for (const ox::AppInfo& info : infos) {
        if (info.app() != ox::APP_VADODOR)
            continue;
        for (const ox::InstalledApp& app : info.GetExtension(ox::root_info).installed_app())
            installed_.insert(cf_lex_key_normalize(app.ini_section()));
        installed_.insert("root");
        appinfo_.disconnect();
        return get_lexmap();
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
    auto shown = [this](const cf_lex_map_t& active, const cf_lex_map_t& hardcoded, const cf_lex_map_t& master) {
        on_lexmap(active, hardcoded, master);
    };
    if (!query_.empty())
        return daemon_->get_lexmap(shown_trees(oc_to_utf(query_)), shown);
    daemon_->get_lexmap(shown_trees(std::nullopt), shown,
                        [this](const cf_proto_exception_t& refusal) { on_whole_refused(refusal); });
}

void oc_cfshow_cmd_t::on_whole_refused(const cf_proto_exception_t& refusal)
{
    if (refusal.code() != ox::EC_BAD_MESSAGE_SIZE)
        throw refusal;
    // The defaults name every section, and take little room.
    oc_lexmap_query_t names;
    names.hardcoded = true;
    daemon_->get_lexmap(names, [this](const cf_lex_map_t&, const cf_lex_map_t& defaults, const cf_lex_map_t&) {
        on_section_names(defaults);
    });
}

void oc_cfshow_cmd_t::on_section_names(const cf_lex_map_t& defaults)
{
    for (const auto& section : defaults)
        if (uncut_ || installed_.count(cf_lex_key_normalize(section.key)))
            sections_.push_back(section.key);
    std::reverse(sections_.begin(), sections_.end());
    get_next_section();
}

void oc_cfshow_cmd_t::get_next_section()
{
    if (sections_.empty())
        return on_lexmap(active_, hardcoded_, master_);
    std::string section = std::move(sections_.back());
    sections_.pop_back();
    // A section too large to send alone ends the command with the refusal.
    daemon_->get_lexmap(shown_trees(std::move(section)),
                        [this](const cf_lex_map_t& active, const cf_lex_map_t& hardcoded, const cf_lex_map_t& master) {
                            on_section(active, hardcoded, master);
                        });
}

void oc_cfshow_cmd_t::on_section(const cf_lex_map_t& active, const cf_lex_map_t& hardcoded, const cf_lex_map_t& master)
{
    const std::pair<const cf_lex_map_t*, cf_lex_map_t*> answered[] = {
        {&active, &active_}, {&hardcoded, &hardcoded_}, {&master, &master_}};
    for (const auto& [tree, gathered] : answered)
        for (const auto& section : *tree)
            gathered->append(section.key, cf_lex_value_t(section.value));
    get_next_section();
}

oc_option_list_t oc_cfshow_cmd_t::select(const cf_lex_map_t& tree, bool installed_only) const
{
    cf_lex_map_t sections;
    for (const auto& section : tree)
        if (!installed_only || installed_.count(cf_lex_key_normalize(section.key)))
            sections.append(section.key, cf_lex_value_t(section.value));
    oc_option_list_t options = oc_flatten_options(sections);
    oc_filter_options(options, query_);
    if (!oc_shows_secrets())
        oc_mask_secret_options(options);
    return options;
}

void oc_cfshow_cmd_t::on_lexmap(const cf_lex_map_t& active, const cf_lex_map_t& hardcoded, const cf_lex_map_t& master)
{
    oc_option_list_t options = select(changed_ ? master : active, !uncut_);
    // Nothing changed is still a valid answer for an option that exists.
    if (options.empty() && (!changed_ || select(hardcoded, false).empty()))
        no_options();
    print(options);
    io_.stop();
}

void oc_cfshow_cmd_t::print(const oc_option_list_t& options) const
{
    if (value_) {
        if (options.empty())
            no_options();
        if (options.size() > 1)
            throw std::runtime_error("More than one option value found");
        return notice(cf_escape_value(options.front().second));
    }
    if (ini_) {
        for (const std::string& line : oc_ini_lines(options))
            notice(shown_ini_line(line));
        return;
    }
    for (const auto& [path, value] : options)
        notice(shown_option(path, value));
}
