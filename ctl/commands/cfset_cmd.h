#pragma once
// orvex-ctl cfset: changes one option of the daemon's configuration through the
// admin socket: sets a value, adds or erases a value or a tag, or resets the
// option to its default. Prints nothing when the daemon accepts the change.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>

#include "common/exception.h"
#include "common/lex_value.h"
#include "ctl/admin_connector.h"

class oc_cfset_cmd_t {
public:
    oc_cfset_cmd_t();
    ~oc_cfset_cmd_t();

    // The whole command; returns for status 0. Usage errors are "oc" system
    // errors (status 60); a change the command refuses throws the bare 60, 61
    // or 66 after its Error line, a change too large for the admin link's
    // frame the bare 7, a change the daemon rejects the bare 68; the daemon's
    // refusal to send the option otherwise, a cf_proto_exception_t.
    void run(int argc, char* const* argv);

private:
    boost::program_options::options_description cfset_options();
    void check_arguments(const boost::program_options::variables_map& values);
    // Asks for the option's value in force.
    void read_option();
    void on_active(const cf_lex_map_t& active);
    // Changes the option found in `active`, which holds all of it or, for a
    // tag added or erased, the one entry that the change needs.
    void change(const cf_lex_map_t& active);
    // The daemon would not send the option's value in force: too large for
    // the admin link, or for what the user may leave unread.
    void on_option_refused(const cf_proto_exception_t& refusal);
    // Adds or erases the tag that the value names, asking for its entry
    // alone; ends as refuse_unsent does where the value cannot be asked
    // for alone (a tag that holds a dot) or its answer is too large too (a
    // list's, which comes whole).
    void edit_tag(const cf_proto_exception_t& refusal);
    // The path that names the tag of the value alone; none where the value
    // cannot be a step of a path.
    std::optional<std::string> tag_path() const;
    // Asks for the entry that `path` names and changes the option with it;
    // ends as refuse_unsent does where that entry is too large too.
    void read_tag(const std::string& path);
    // The option named by the key pieces, which take the daemon's key texts as
    // they match; null when the key names no option.
    const cf_lex_value_t* find_option(const cf_lex_map_t& active);
    void set(const cf_lex_value_t& option);
    void add(const cf_lex_value_t& option);
    void erase(const cf_lex_value_t& option);
    void reset(const cf_lex_value_t& option);
    // Sends the patch along the key pieces whose last option holds `list`, else
    // `map`, else nothing.
    void send(const cf_lex_value_t::list_t* list, const cf_lex_map_t* map);
    void on_verdicts(const ox::SetOptionResult& result);
    // Ends the command for the option that the daemon refused to send: as
    // too large when the answer's size passes the admin link's frame, else
    // with the daemon's refusal.
    [[noreturn]] void refuse_unsent(const cf_proto_exception_t& refusal) const;
    // Ends the command with 7 after an Error line that names the option, its
    // `size` (more than the admin link's frame) and the remedy.
    [[noreturn]] void refuse_too_large(std::size_t size) const;

    std::string key() const;
    // The value as the Debug and Warning lines show it: "***" for a secret.
    std::string shown_value() const;
    void log_previous(const std::string& action, const cf_lex_value_t& option) const;

    bool add_ = false;
    bool erase_ = false;
    bool reset_ = false;
    bool debug_ = false;
    // Whether the daemon has sent the option's value in force; else the
    // operations see the option's default, for what the option is.
    bool value_read_ = false;
    boost::asio::io_context io_;
    std::shared_ptr<oc_admin_connector_t> daemon_;
    std::vector<std::string> pieces_;
    std::optional<std::string> value_;
};
