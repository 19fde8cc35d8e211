/*
 * Runs cfset. It checks the arguments, connects to the admin link, and reads either the one option
 * named by the path or, for an add or erase without -d, only the named tag under it. The value
 * read decides the action. Set, add, erase and reset each build a patch holding only the path down
 * to the option and send it, and the daemon's per-item verdicts end the run. When the daemon
 * refuses an answer as too large, the command falls back to the option's default or to the tag
 * alone. A size over the frame limit is reported as needing an INI edit. Refusals end the run by
 * throwing a bare ox::ErrorCode; usage errors throw system_error.
 */
#include "ctl/commands/cfset_cmd.h"

#include <algorithm>
#include <optional>
#include <regex>

#include <boost/algorithm/string/join.hpp>
#include <boost/program_options/value_semantic.hpp>
#include <boost/system/system_error.hpp>

#include "common/error.h"
#include "common/exception.h"
#include "common/lex_key.h"
#include "common/lex_map.h"
#include "common/lex_map_log.h"
#include "common/log.h"
#include "common/name_escape.h"
#include "common/secret_field.h"
#include "ctl/commands/command_frame.h"
#include "ctl/error.h"
#include "ctl/locale.h"
#include "ctl/option_key.h"
#include "ctl/secret_option.h"

namespace po = boost::program_options;

namespace {

[[noreturn]] void usage_error(oc_errc_t error)
{
    // Usage errors are thrown as a boost system_error carrying an oc_errc_t code, not as a bare
    // ErrorCode.
    throw boost::system::system_error(oc_make_error_code(error));
}

// Logs `line` at Error and ends the command with `status`.
[[noreturn]] void refuse(const std::string& line, ox::ErrorCode status)
{
    // The line is logged only if the level allows it, but the throw always happens.
    if (cf_log_t::level_ <= cf_log_t::Error)
        cf_log(cf_log_t::Error, line);
    throw status;
}

bool holds_key(const cf_lex_map_t* map, const std::string& key)
{
    // A null map, meaning the option is not tagged, holds no key. Keys are compared with
    // cf_lex_key_eq, not ==.
    return map && std::any_of(map->begin(), map->end(),
                              [&key](const auto& entry) { return cf_lex_key_eq(entry.key, key); });
}

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// Why the daemon refused an item: its limits, else its code's text.
std::string reason(const ox::SetOptionResultItem& item)
{
    // Limits are given only for an invalid value. With neither limit set, the item falls through
    // to the code's text. Limits "1" and "10" give: Value should be between "1" and "10".
    if (item.result() == ox::EC_INVALID_OPTION_VALUE) {
        std::string lower = quoted(oc_from_utf(item.lower_limit()));
        std::string upper = quoted(oc_from_utf(item.upper_limit()));
        if (item.has_lower_limit() && item.has_upper_limit())
            return "Value should be between " + lower + " and " + upper;
        if (item.has_lower_limit())
            return "Value should be greater or equal to " + lower;
        if (item.has_upper_limit())
            return "Value should be less or equal to " + upper;
    }
    return cf_error_text(item.result());
}

// The size of the answer that the daemon refused as too large to send, whose
// text begins with the answer's tag, " of ", that size and " bytes"; none for
// another text.
std::optional<std::size_t> refused_size(const cf_proto_exception_t& refusal)
{
    // regex_match must match the whole text. The 18-digit cap keeps stoull in range. "ANSWER of
    // 70000 bytes exceeds the limit" gives 70000.
    static const std::regex size_text("[A-Z_]+ of ([0-9]{1,18}) bytes .*");
    std::cmatch match;
    if (!std::regex_match(refusal.what(), match, size_text))
        return std::nullopt;
    return std::stoull(match[1].str());
}

} // namespace

oc_cfset_cmd_t::oc_cfset_cmd_t() = default;

oc_cfset_cmd_t::~oc_cfset_cmd_t() = default;

po::options_description oc_cfset_cmd_t::cfset_options()
{
    auto options = oc_command_options(
        "Set config option\nUsage: orvex-ctl cfset <section>.<key> <value> [options]\nAvailable options");
    options.add_options()
        ("Add,a", po::bool_switch(&add_), "add a value to option")
        ("Erase,e", po::bool_switch(&erase_), "erase a value from option")
        ("Reset,r", po::bool_switch(&reset_), "reset option to default value")
        ("Debug,d", po::bool_switch(&debug_), "extended diagnostic output");
    return options;
}

void oc_cfset_cmd_t::run(int argc, char* const* argv)
{
    po::variables_map values = oc_parse_command(cfset_options(), "_key_value", argc, argv, 2);
    oc_handle_help(values, cfset_options(), "");
    // Arguments are checked before connecting, so a usage error never reaches the daemon.
    check_arguments(values);
    oc_handle_debug(debug_);

    daemon_ = oc_admin_connector_t::connect(io_);
    // A tag added or erased needs its one entry, whatever the option's other
    // tags weigh; only -d, which logs the value before the change, reads the
    // whole option first.
    const std::optional<std::string> tag = (add_ || erase_) && !debug_ ? tag_path() : std::nullopt;
    if (tag)
        read_tag(*tag);
    else
        read_option();
    oc_run_loop(io_);
}

void oc_cfset_cmd_t::read_option()
{
    // Only the option: its section, let alone the whole configuration, may
    // pass the admin link's frame limit.
    oc_lexmap_query_t option;
    // Only the value in force is asked for.
    option.active = true;
    option.path = oc_to_utf(key());
    daemon_->get_lexmap(
        option, [this](const cf_lex_map_t& active, const cf_lex_map_t&, const cf_lex_map_t&) { on_active(active); },
        [this](const cf_proto_exception_t& refusal) { on_option_refused(refusal); });
}

void oc_cfset_cmd_t::check_arguments(const po::variables_map& values)
{
    // At most one of -a, -e and -r may be given.
    if (int(add_) + int(erase_) + int(reset_) > 1)
        usage_error(oc_incompatible_options);
    std::vector<std::string> arguments;
    if (values.count("_key_value"))
        arguments = values["_key_value"].as<std::vector<std::string>>();
    if (arguments.empty())
        usage_error(oc_missed_option_name);
    // "Section.Key" splits into two pieces; a lone "Section" is a usage error.
    pieces_ = cf_lex_split_path(arguments.front());
    // A section alone names no option.
    if (pieces_.size() < 2)
        usage_error(oc_missed_option_name);
    if (arguments.size() > 1)
        value_ = arguments[1];
    // Only a reset may go without a value; a reset that has one logs a warning later.
    if (!value_ && !reset_)
        usage_error(oc_missed_option_value);
}

void oc_cfset_cmd_t::on_active(const cf_lex_map_t& active)
{
    // Marks that the whole option was read. A tag read and the default fallback call change
    // directly, so only this path logs the previous value.
    value_read_ = true;
    change(active);
}

void oc_cfset_cmd_t::change(const cf_lex_map_t& active)
{
    // find_option also rewrites pieces_ to the daemon's spelling, which key() and the patch use
    // from then on.
    const cf_lex_value_t* option = find_option(active);
    if (!option)
        refuse("Unknown option " + key(), ox::EC_UNKNOWN_OPTION);
    if (add_)
        add(*option);
    else if (erase_)
        erase(*option);
    else if (reset_)
        reset(*option);
    else
        set(*option);
}

void oc_cfset_cmd_t::on_option_refused(const cf_proto_exception_t& refusal)
{
    // Any refusal other than a size refusal is rethrown as it is.
    if (refusal.code() != ox::EC_BAD_MESSAGE_SIZE)
        throw refusal;
    // Adding and erasing edit the value in force, which did not come.
    if (add_ || erase_)
        return edit_tag(refusal);
    // A set or a reset replaces the value without reading it, and the
    // option's default tells what the option is and how the daemon spells it.
    oc_lexmap_query_t defaults;
    defaults.hardcoded = true;
    defaults.path = oc_to_utf(key());
    // The refusal is captured by value, because the lambda runs after this call has returned.
    auto on_default = [this, refusal](const cf_lex_map_t&, const cf_lex_map_t& hardcoded, const cf_lex_map_t&) {
        const cf_lex_value_t* option = find_option(hardcoded);
        // An option below a tag has no default of its own to tell.
        if (!option)
            refuse_unsent(refusal);
        if (reset_)
            reset(*option);
        else
            set(*option);
    };
    daemon_->get_lexmap(defaults, on_default);
}

void oc_cfset_cmd_t::edit_tag(const cf_proto_exception_t& refusal)
{
    const std::optional<std::string> path = tag_path();
    // An empty value, or one holding a dot, names no single tag, so only the size can be reported.
    if (!path)
        refuse_unsent(refusal);
    read_tag(*path);
}

std::optional<std::string> oc_cfset_cmd_t::tag_path() const
{
    // A path names the tag alone only while its name holds no dot. A list's
    // item is no step of a path: for a list the daemon answers the list
    // whole, which is what adding or erasing an item needs.
    const std::string tag = oc_to_utf(*value_);
    // Key "Sec.Opt" with value "tag1" gives "Sec.Opt.tag1"; the value "a.b" gives none.
    if (tag.empty() || tag.find('.') != std::string::npos)
        return std::nullopt;
    return oc_to_utf(key()) + "." + tag;
}

void oc_cfset_cmd_t::read_tag(const std::string& path)
{
    oc_lexmap_query_t entry;
    entry.active = true;
    entry.path = path;
    daemon_->get_lexmap(
        entry, [this](const cf_lex_map_t& active, const cf_lex_map_t&, const cf_lex_map_t&) { change(active); },
        [this](const cf_proto_exception_t& refused) {
            // Only a size refusal gets the frame-limit message; any other refusal is rethrown.
            if (refused.code() != ox::EC_BAD_MESSAGE_SIZE)
                throw refused;
            refuse_unsent(refused);
        });
}

const cf_lex_value_t* oc_cfset_cmd_t::find_option(const cf_lex_map_t& active)
{
    // Walks the pieces level by level with oc_piece_eq. If a missing key is met, or a piece lies
    // below a value that is not a map, the result is null. For "Sec.Opt.Extra" where Opt is a
    // list, the third step returns null.
    const cf_lex_map_t* level = &active;
    const cf_lex_value_t* option = nullptr;
    for (std::string& piece : pieces_) {
        if (!level)
            return nullptr;
        std::string typed = oc_to_utf(piece);
        auto match = std::find_if(level->begin(), level->end(),
                                  [&typed](const auto& entry) { return oc_piece_eq(typed, entry.key); });
        if (match == level->end())
            return nullptr;
        // The typed piece is replaced by the daemon's key, converted back from UTF.
        piece = oc_from_utf(match->key);
        option = &match->value;
        level = option->map();
    }
    return option;
}

void oc_cfset_cmd_t::set(const cf_lex_value_t& option)
{
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, "Set option " + key() + " to " + quoted(shown_value()));
    // A map-valued option cannot be set.
    if (!option.list())
        refuse("Cannot set tagged option " + key(), ox::EC_INVALID_OPERATION);
    // The whole list is replaced by the single given value.
    cf_lex_value_t::list_t list{oc_to_utf(*value_)};
    send(&list, nullptr);
}

void oc_cfset_cmd_t::add(const cf_lex_value_t& option)
{
    log_previous("Add a value to option: ", option);
    std::string value = oc_to_utf(*value_);
    // A list gets the value appended to a copy of its items, and the full new list is sent, so the
    // patch replaces the list.
    if (const auto* current = option.list()) {
        cf_lex_value_t::list_t list = *current;
        list.push_back(value);
        return send(&list, nullptr);
    }
    if (holds_key(option.map(), value))
        refuse("Tag " + quoted(*value_) + " exists for " + key(), ox::EC_INVALID_OPERATION);
    // A new tag is sent as an empty map under the value's key.
    cf_lex_map_t tag;
    tag.append(value, cf_lex_map_t());
    send(nullptr, &tag);
}

void oc_cfset_cmd_t::erase(const cf_lex_value_t& option)
{
    log_previous("Erase a value from option: ", option);
    std::string value = oc_to_utf(*value_);
    if (const auto* current = option.list()) {
        cf_lex_value_t::list_t list;
        // Every item equal to the value under cf_lex_key_eq is dropped, so [a, b, a] minus a gives
        // [b]. If nothing was dropped, the erase is refused.
        std::copy_if(current->begin(), current->end(), std::back_inserter(list),
                     [&value](const std::string& item) { return !cf_lex_key_eq(item, value); });
        if (list.size() == current->size())
            refuse("Value " + quoted(shown_value()) + " is not found for " + key(), ox::EC_INVALID_ARGUMENT);
        return send(&list, nullptr);
    }
    if (!holds_key(option.map(), value))
        refuse("Tag " + quoted(*value_) + " is not found for " + key(), ox::EC_INVALID_ARGUMENT);
    cf_lex_map_t tag;
    // A tag to erase is sent with a default value, unlike add, which sends an empty map.
    tag.append(value, cf_lex_value_t());
    send(nullptr, &tag);
}

void oc_cfset_cmd_t::reset(const cf_lex_value_t& option)
{
    log_previous("Reset option to default: ", option);
    if (value_ && cf_log_t::level_ <= cf_log_t::Warning)
        cf_log(cf_log_t::Warning, "value " + quoted(shown_value()) + " ignored");
    // Only a non-map option can be reset. The patch then leaves the final piece holding a default
    // value.
    if (option.map())
        refuse("Cannot reset section", ox::EC_INVALID_OPERATION);
    send(nullptr, nullptr);
}

void oc_cfset_cmd_t::send(const cf_lex_value_t::list_t* list, const cf_lex_map_t* map)
{
    // Each piece except the last becomes a map level. The last piece gets the list, the map, or
    // nothing for a reset. Pieces Sec and Opt with the list [x] give {Sec: {Opt: [x]}}.
    cf_lex_map_t patch;
    cf_lex_map_t* level = &patch;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        cf_lex_value_t& option = level->get(oc_to_utf(pieces_[i]));
        if (i + 1 < pieces_.size())
            level = &option.make_map();
        else if (list)
            option.make_list() = *list;
        else if (map)
            option.make_map() = *map;
    }
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_lex_map_log(cf_log_t::Debug, "Patch: ", *oc_mask_secrets(cf_lex_value_t(patch), {}).map());
    ox::LexMap wire;
    patch.to_proto(&wire);
    // The size is measured before sending, so an oversized patch is refused locally instead of
    // being sent.
    const std::size_t size = oc_admin_connector_t::set_lexmap_size(wire);
    if (size > oc_admin_connector_t::frame_limit)
        refuse_too_large(size);
    daemon_->set_lexmap(wire, [this](const ox::SetOptionResult& result) { on_verdicts(result); });
}

void oc_cfset_cmd_t::on_verdicts(const ox::SetOptionResult& result)
{
    // Every item is checked and every failure is logged before one EC_INVALID_OPTION_VALUE is
    // thrown. Two refused items give two error lines.
    bool failed = false;
    for (const ox::SetOptionResultItem& item : result.item()) {
        if (item.result() == ox::EC_OK)
            continue;
        failed = true;
        if (cf_log_t::level_ <= cf_log_t::Error)
            cf_log(cf_log_t::Error, cf_escape_name(oc_from_utf(item.option()) + ": " + reason(item)));
    }
    if (failed)
        throw ox::EC_INVALID_OPTION_VALUE;
    // The loop stops normally only when every item is OK.
    io_.stop();
}

void oc_cfset_cmd_t::refuse_unsent(const cf_proto_exception_t& refusal) const
{
    const std::optional<std::size_t> size = refused_size(refusal);
    // If the size cannot be parsed, or lies within the limit, the original refusal is rethrown.
    if (!size || *size <= oc_admin_connector_t::frame_limit)
        throw refusal;
    refuse_too_large(*size);
}

void oc_cfset_cmd_t::refuse_too_large(std::size_t size) const
{
    const std::string limit = std::to_string(oc_admin_connector_t::frame_limit);
    // The whole line is escaped because the key comes from user text.
    refuse(cf_escape_name("Option " + key() + " takes " + std::to_string(size) + " bytes, more than the admin link's "
                          + "frame of " + limit + " bytes: edit the INI file and reload"),
           ox::EC_BAD_MESSAGE_SIZE);
}

std::string oc_cfset_cmd_t::key() const
{
    // After find_option, the joined key shows the daemon's spelling.
    return boost::algorithm::join(pieces_, ".");
}

std::string oc_cfset_cmd_t::shown_value() const
{
    // The value of a secret option is shown as the mask, never as the typed text.
    return oc_is_secret_option(pieces_) ? cf_secret_mask : *value_;
}

void oc_cfset_cmd_t::log_previous(const std::string& action, const cf_lex_value_t& option) const
{
    // Returning early skips building strings when debug logging is off. The previous value is
    // shown only when value_read_ is set.
    if (cf_log_t::level_ > cf_log_t::Debug)
        return;
    cf_log(cf_log_t::Debug, action + key());
    if (value_read_)
        cf_lex_value_log(cf_log_t::Debug, "Previous value: " + key(), oc_mask_secrets(option, pieces_));
}
