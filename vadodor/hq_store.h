#pragma once
// The configuration of a host that a central protection server manages. The
// store connects and disconnects the host through the central-server agent,
// waits until the server has sent the settings of every section it manages,
// builds the configuration that the supervisor stages in HQ mode (the local
// sections, the server's trees and the server's INI patch laid over them),
// sends local changes of the managed sections to the server, and keeps all of
// it in the encrypted state file "hq_store.cfg", so that a restarted daemon
// comes back in the same mode. Event-loop thread only.

#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "application.pb.h"
#include "common/lex_map.h"
#include "vadodor/hq_state.h"
#include "vadodor/hq_store_file.h"

namespace ox {
class AppInfo;
class HQConnection;
} // namespace ox
class cf_inventory_t;

class cf_hq_store_t {
public:
    using connect_callback_t = std::function<void(const std::exception_ptr&)>;
    using disconnect_callback_t = std::function<void()>;

    explicit cf_hq_store_t(cf_inventory_t& inventory);
    ~cf_hq_store_t();

    // Restores the state from "hq_store.cfg" in `directory`, read with `key`;
    // a damaged file leaves the store standalone (two Warnings). Keeps the
    // agent running unless standalone.
    void load(const std::string& directory, const cf_hq_store_key_t& key);

    cf_hq_state_t state() const { return state_; }
    // The whole configuration that the supervisor stages in HQ mode.
    const cf_lex_map_t& lex_map() const { return lex_map_; }

    // Starts the agent and has it connect. Throws system error
    // EC_INVALID_STATE unless standalone; every other outcome arrives through
    // the callback (null on success).
    void connect_to_hq(const ox::HQConnection& connection, connect_callback_t callback);
    // Leaves the server; the callback runs once the host is standalone again.
    // Callers that come while a disconnect runs wait for the same one.
    void disconnect_from_hq(disconnect_callback_t callback);
    // HQ mode: takes the changed sections in place of the INI file, sends
    // the managed ones to the server and saves the state file. Opens a change
    // that the supervisor closes with end_change once it stays, or takes
    // back with rollback when it fails, here (EC_NO_HQAGENT without an agent,
    // the file's write errors) or at any later step.
    void save_configs(const cf_lex_map_t& sections);
    // Closes the open change for good and posts the reload it needs.
    void end_change();
    // Takes the open change back, if any: the sections as they were, the
    // state file saved again when it holds the change, and a server that was
    // sent the change sent the previous settings of those sections from the
    // configuration in effect. Failures are logged, never thrown.
    void rollback();
    // The server's trees, as the agent relays them. Throws
    // std::invalid_argument "Unexpected LexMap" for an entry with a list.
    void on_hq_config(const cf_lex_map_t& tree);

private:
    void on_config(const std::vector<ox::Application>& apps);
    void on_appinfo(const ox::AppInfo& info);

    void restore(const std::string& path);
    void save();
    void connect_failed(const std::exception_ptr& error, const connect_callback_t& callback);
    void connected(const connect_callback_t& callback);
    void end_disconnect();
    // Switches to HQ mode once every managed section has a server tree.
    void check_context();
    void create_initial_tree();
    // Lays the server's tree of the section over its entry of lex_map.
    void apply_server_config(const std::string& section);
    // The server's INI patch held by the entry "orvex.ini"; empty when it
    // does not parse or check.
    cf_lex_map_t parse_ini_patch(const cf_lex_value_t& value);
    void apply_ini_patch(cf_lex_map_t patch);
    // Takes the section's tree into hq_maps when the server may set it.
    void take_server_tree(const std::string& section, const cf_lex_value_t& value);
    // The section's tree as the store holds it, where the administrator's
    // values of the options the server may not set live; before HQ mode the
    // INI file's. Empty when neither has the section.
    cf_lex_map_t held_tree(const std::string& section) const;
    void send_to_server(const cf_lex_map_t& tree);
    // After a change taken back: sends the server the settings in effect of
    // the sections it was sent.
    void undo_on_server(const cf_lex_map_t& sent);
    std::vector<std::string> managed_sections() const;
    bool is_managed(const std::string& section) const;
    bool is_own(const std::string& section) const;
    bool server_may_set(const std::string& section) const;
    void reload();
    void post_reload();

    cf_inventory_t& inventory_;
    cf_hq_state_t state_ = cf_hq_state_t::standalone;
    std::string directory_;
    cf_hq_store_key_t key_{};
    cf_lex_map_t lex_map_;
    cf_lex_map_t ini_patch_;
    cf_lex_map_t hq_maps_;
    std::deque<disconnect_callback_t> pending_disconnects_;
    // The change that save_configs opened, until it stays or is taken back.
    struct change_t {
        cf_lex_map_t lex_map_before;
        cf_lex_map_t sent;
        bool saved = false;
        bool reload_needed = false;
    };
    std::optional<change_t> change_;
    boost::signals2::scoped_connection appinfo_connection_;
    boost::signals2::scoped_connection config_connection_;
    boost::signals2::scoped_connection shutdown_connection_;
    bool shutting_down_ = false;
};
