/*
 * Tracks the daemon's standing with a central server as a state machine and holds three trees:
 * lex_map_ for the sections in use, ini_patch_ for the server's orvex.ini patch, and hq_maps_ for
 * the per-section trees the server sent. load restores them from the store file and then
 * subscribes to appinfo and configuration changes. save writes the state back, and reload hands it
 * to the supervisor. Connecting starts the agent and asks it to connect, then waits in
 * wait_context until every managed section has a server tree; create_initial_tree then fills
 * lex_map_ and HQ mode begins. Local changes go through save_configs, followed by end_change or
 * rollback.
 */
#include "vadodor/hq_store.h"

#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include <boost/algorithm/string/join.hpp>
#include <boost/asio/post.hpp>
#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/system/system_error.hpp>

#include "cf_store.pb.h"
#include "common/error.h"
#include "common/lex_key.h"
#include "common/log.h"
#include "common/name_escape.h"
#include "common/replace_file.h"
#include "hqagent_appinfo.pb.h"
#include "hqagent_config.pb.h"
#include "hqconnection.pb.h"
#include "list.pb.h"
#include "vadodor/appinfo_hub.h"
#include "vadodor/config/bundle_lex.h"
#include "vadodor/config/config_set.h"
#include "vadodor/config/config_store.h"
#include "vadodor/config/ini_file.h"
#include "vadodor/config/ini_store.h"
#include "vadodor/config/journal.h"
#include "vadodor/hq_local_options.h"
#include "vadodor/inventory.h"
#include "vadodor/monitor.h"
#include "vadodor/quoted_path.h"
#include "vadodor/supervisor.h"
#include "vadodor/tasks/hqagent_task.h"
#include "vadodor/update_hub.h"

namespace {

// The store file's name inside the directory given to load.
const char* const store_file = "hq_store.cfg";
// The key under which a server tree carries its orvex.ini patch instead of a section.
const char* const ini_patch_key = "orvex.ini";

// Each of these helpers writes the text only when the log threshold admits its level.
void debug(const std::string& text)
{
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, text);
}

void notice(const std::string& text)
{
    if (cf_log_t::level_ <= cf_log_t::Notice)
        cf_log(cf_log_t::Notice, text);
}

void warn(const std::string& text)
{
    if (cf_log_t::level_ <= cf_log_t::Warning)
        cf_log(cf_log_t::Warning, text);
}

void error(const std::string& text)
{
    if (cf_log_t::level_ <= cf_log_t::Error)
        cf_log(cf_log_t::Error, text);
}

// "[A]": a section as the log names it. The server names sections (in its
// trees, its INI patch and the managed list it sets), so the name is escaped.
std::string section_text(const std::string& section)
{
    return "[" + cf_peer_text(section) + "]";
}

// The sections joined by `separator`, each escaped.
std::string joined_sections(const std::vector<std::string>& sections, const std::string& separator)
{
    std::vector<std::string> names;
    for (const std::string& section : sections)
        names.push_back(cf_peer_text(section));
    return boost::algorithm::join(names, separator);
}

// "[A], [B]": the sections of the tree.
std::string section_list(const cf_lex_map_t& tree)
{
    // For example, keys A and B give "[A], [B]"; an empty tree gives "[]".
    return "[" + joined_sections(tree.keys(), "], [") + "]";
}

// Names a stored state for the debug log; any state other than pending and HQ mode reads as
// STANDALONE.
const char* state_name(cf::State state)
{
    switch (state) {
    case cf::ST_PENDING:
        return "WAIT_CONTEXT";
    case cf::ST_HQ_MODE:
        return "HQ_MODE";
    default:
        return "STANDALONE";
    }
}

// A server tree entry: a tree (nil reads as empty), never a list.
cf_lex_map_t server_tree(const cf_lex_value_t& value)
{
    if (value.list())
        throw std::invalid_argument("Unexpected LexMap");
    return value.map() ? *value.map() : cf_lex_map_t();
}

} // namespace

// The shutdown signal only raises shutting_down_, which reload checks so that no components are
// started once shutdown has begun.
cf_hq_store_t::cf_hq_store_t(cf_inventory_t& inventory)
    : inventory_(inventory),
      shutdown_connection_(inventory.shutdown_signal().connect([this] { shutting_down_ = true; }))
{
}

cf_hq_store_t::~cf_hq_store_t() = default;

// Must run before the other methods, because it sets the directory and key that save and restore
// use.
void cf_hq_store_t::load(const std::string& directory, const cf_hq_store_key_t& key)
{
    directory_ = directory;
    key_ = key;
    const boost::filesystem::path path = boost::filesystem::path(directory_) / store_file;
    // Leftovers of an interrupted replacement are removed first, so restore reads only the
    // finished file.
    for (const boost::filesystem::path& removed : cf_remove_replacement_leftovers(path))
        notice("HQStore: removed " + cf_quoted_path(removed.string()) + ", left by an unfinished save");
    try {
        restore(path.string());
    } catch (const std::exception& error) {
        warn(std::string("HQStore: ") + cf_what(error));
        warn("HQStore: Forced to standalone mode");
        state_ = cf_hq_state_t::standalone;
        lex_map_.clear();
        ini_patch_.clear();
        hq_maps_.clear();
    }
    // The subscriptions come after restore, so their handlers see the restored state.
    appinfo_connection_ =
        inventory_.appinfo_hub().appinfo.connect([this](const ox::AppInfo& info) { on_appinfo(info); });
    config_connection_ = inventory_.config_store().config_changed.connect(
        [this](const std::vector<ox::Application>& apps) { on_config(apps); });
    // Any state other than standalone keeps the agent under the monitor.
    if (state_ != cf_hq_state_t::standalone)
        inventory_.monitor().keep_hqagent();
}

void cf_hq_store_t::restore(const std::string& path)
{
    // Whatever cf_hq_store_read throws reaches load, which then falls back to standalone.
    cf::Store record = cf_hq_store_read(path, key_);
    debug(std::string("HQStore: Restore state ") + state_name(record.state()));
    switch (record.state()) {
    // For pending, only the state is stored, so the trees start empty.
    case cf::ST_PENDING:
        state_ = cf_hq_state_t::wait_context;
        return;
    case cf::ST_HQ_MODE:
        // An HQ-mode record without its map is corrupt; the throw makes load fall back to
        // standalone.
        if (!record.has_map())
            throw boost::filesystem::filesystem_error("GetHQMaps", boost::filesystem::path(path),
                                                      cf_make_error_code(ox::EC_DATA_CORRUPTED));
        lex_map_.assign(record.map());
        // The patch and the server trees are optional in the record, and absent ones stay empty.
        if (record.has_orvex_ini())
            ini_patch_.assign(record.orvex_ini());
        if (record.has_hq_maps())
            hq_maps_.assign(record.hq_maps());
        state_ = cf_hq_state_t::hq_mode;
        return;
    default:
        state_ = cf_hq_state_t::standalone;
    }
}

// Writes the state, plus the three trees in HQ mode only; in any other state the file is removed,
// so no connection state is left for a restart to restore.
void cf_hq_store_t::save()
{
    const boost::filesystem::path path = boost::filesystem::path(directory_) / store_file;
    cf::Store record;
    switch (state_) {
    case cf_hq_state_t::wait_context:
        debug("HQStore: Save state WAIT_CONTEXT");
        record.set_state(cf::ST_PENDING);
        break;
    case cf_hq_state_t::hq_mode:
        debug("HQStore: Save state HQ_MODE");
        record.set_state(cf::ST_HQ_MODE);
        lex_map_.to_proto(record.mutable_map());
        ini_patch_.to_proto(record.mutable_orvex_ini());
        hq_maps_.to_proto(record.mutable_hq_maps());
        break;
    default:
        debug("HQStore: Save state STANDALONE or in transaction.");
        ::unlink(path.c_str());
        return;
    }
    // Only this write can throw here; connected and rollback catch it.
    cf_hq_store_write(path.string(), record, key_);
}

// Works only from standalone. The callback learns the outcome: null on success, otherwise the
// failure's exception.
void cf_hq_store_t::connect_to_hq(const ox::HQConnection& connection, connect_callback_t callback)
{
    if (state_ != cf_hq_state_t::standalone)
        throw boost::system::system_error(cf_make_error_code(ox::EC_INVALID_STATE));
    try {
        // The state is set before the agent starts, so a disconnect arriving meanwhile finds
        // connecting and takes over.
        state_ = cf_hq_state_t::connecting;
        // The connection and callback are captured by value because the lambda may run after
        // connect_to_hq has returned.
        inventory_.monitor().start_hqagent([this, connection, callback](const std::exception_ptr& started) {
            if (started)
                return connect_failed(started, callback);
            try {
                inventory_.monitor().hqagent_task()->connect_to_hq(
                    connection, [this, callback](const std::exception_ptr& error) {
                        if (error)
                            return connect_failed(error, callback);
                        connected(callback);
                    });
            } catch (const std::exception& error) {
                debug(std::string("HQStore: Connect to server: ") + cf_what(error));
                connect_failed(std::current_exception(), callback);
            }
        });
    } catch (const std::exception& error) {
        debug(std::string("HQStore: Connect to server: ") + cf_what(error));
        connect_failed(std::current_exception(), callback);
    }
}

// In any other state, such as disconnecting, end_disconnect settles the state and only the
// callback hears of the failure.
void cf_hq_store_t::connect_failed(const std::exception_ptr& error, const connect_callback_t& callback)
{
    // A disconnect that interrupted the attempt owns the state from here.
    if (state_ == cf_hq_state_t::connecting) {
        state_ = cf_hq_state_t::standalone;
        inventory_.monitor().stop_hqagent();
        inventory_.update_hub().reconfigure();
    }
    callback(error);
}

void cf_hq_store_t::connected(const connect_callback_t& callback)
{
    // A disconnect began while the agent was connecting, so the attempt is reported as
    // interrupted.
    if (state_ != cf_hq_state_t::connecting)
        return callback(cf_make_exception_ptr(cf_make_error_code(ox::EC_INTERRUPTED_BY_USER)));
    // Connected: the daemon now waits for the server's trees, starting from empty ones so nothing
    // of an earlier connection is used.
    state_ = cf_hq_state_t::wait_context;
    inventory_.update_hub().reconfigure();
    lex_map_.clear();
    ini_patch_.clear();
    hq_maps_.clear();
    try {
        save();
    } catch (const std::exception& error) {
        debug(std::string("HQStore: Connect to server: ") + cf_what(error));
        // Going back to connecting makes connect_failed stop the agent and return to standalone.
        state_ = cf_hq_state_t::connecting;
        return connect_failed(std::current_exception(), callback);
    }
    callback(nullptr);
}

// From standalone the callback runs at once; otherwise callbacks queue while one disconnect runs,
// and end_disconnect calls them all in order.
void cf_hq_store_t::disconnect_from_hq(disconnect_callback_t callback)
{
    if (state_ == cf_hq_state_t::standalone)
        return callback();
    pending_disconnects_.push_back(std::move(callback));
    if (state_ == cf_hq_state_t::disconnecting)
        return;
    state_ = cf_hq_state_t::disconnecting;
    // In this state save removes the store file, so a restart during the disconnect comes up
    // without the connection.
    save();
    try {
        inventory_.monitor().hqagent_task()->disconnect_from_hq([this](const std::exception_ptr& error) {
            if (error)
                debug("HQStore: HQAgent cannot disconnect from server");
            end_disconnect();
        });
    } catch (const std::exception& error) {
        debug(std::string("HQStore: ") + cf_what(error));
        // A failed request still ends the disconnect, returning to standalone.
        end_disconnect();
    }
}

void cf_hq_store_t::end_disconnect()
{
    // Standalone, agent stopped, configuration reloaded, then every queued callback runs.
    state_ = cf_hq_state_t::standalone;
    inventory_.monitor().stop_hqagent();
    reload();
    // Each callback is moved out and popped before it runs, so the call never refers to a deque
    // element that may change meanwhile.
    while (!pending_disconnects_.empty()) {
        disconnect_callback_t callback = std::move(pending_disconnects_.front());
        pending_disconnects_.pop_front();
        callback();
    }
}

void cf_hq_store_t::on_config(const std::vector<ox::Application>& apps)
{
    // Only a change of the agent's own configuration can change the managed sections that
    // check_context waits for.
    if (state_ == cf_hq_state_t::wait_context && std::ranges::find(apps, ox::APP_HQAGENT) != apps.end())
        check_context();
}

void cf_hq_store_t::on_appinfo(const ox::AppInfo& info)
{
    if (info.app() != ox::APP_HQAGENT || !info.HasExtension(ox::hqagent_info) || state_ != cf_hq_state_t::hq_mode)
        return;
    // An agent info with no mode set while in HQ mode is taken as a broken agent configuration;
    // the daemon drops to standalone without asking the agent to disconnect.
    if (info.GetExtension(ox::hqagent_info).mode_case() != ox::HQAgentAppInfo::MODE_NOT_SET)
        return;
    warn("Broken HQAgent config detected, disconnecting");
    state_ = cf_hq_state_t::standalone;
    save();
    reload();
}

// For example, if A and B are managed but only A has arrived, this logs "Pending configs: B" and
// keeps waiting.
void cf_hq_store_t::check_context()
{
    std::vector<std::string> missing;
    for (const std::string& section : managed_sections())
        if (!hq_maps_.find(section))
            missing.push_back(section);
    if (!missing.empty()) {
        debug("HQStore: Pending configs: " + joined_sections(missing, ", "));
        return;
    }
    debug("HQStore: Context is ready");
    // The tree is built before the state changes and save runs, so the saved HQ-mode record holds
    // it.
    create_initial_tree();
    state_ = cf_hq_state_t::hq_mode;
    save();
    reload();
}

// Precondition: the configuration store has both a master and an active set.
void cf_hq_store_t::create_initial_tree()
{
    const cf_config_store_t& store = inventory_.config_store();
    const cf_lex_map_t master = cf_bundle_to_lex_map(store.master()->bundle());
    const cf_lex_map_t active = cf_bundle_to_lex_map(store.active()->bundle());
    cf_lex_map_t to_send;
    // For each section in effect, the local master tree comes first. The server's patch replaces
    // it when the patch names the section; otherwise the agent's own section gets the server tree
    // laid over it, and other managed sections go to the server as they are in effect.
    for (const auto& [section, value] : active) {
        if (const cf_lex_value_t* local = master.find(section))
            lex_map_.get(section) = *local;
        if (const cf_lex_value_t* patched = ini_patch_.find(section)) {
            debug("HQStore: Use " + section_text(section) + " from server orvex.ini");
            lex_map_.get(section) = *patched;
            continue;
        }
        debug("HQStore: Use " + section_text(section) + " from local config");
        if (is_own(section))
            apply_server_config(section);
        else if (is_managed(section))
            to_send.get(section) = value;
    }
    // All managed sections go to the server in one put.
    if (!to_send.empty())
        send_to_server(to_send);
}

// Server options are laid over the section's tree key by key, and keys the server does not send
// keep their values; a missing or empty server tree changes nothing.
void cf_hq_store_t::apply_server_config(const std::string& section)
{
    const cf_lex_value_t* server = hq_maps_.find(section);
    if (!server || !server->map() || server->map()->empty())
        return;
    debug("HQStore: Apply server config to " + section_text(section));
    cf_lex_map_t& entry = lex_map_.get(section).make_map();
    for (const auto& [key, value] : *server->map())
        entry.get(key) = value;
}

void cf_hq_store_t::on_hq_config(const cf_lex_map_t& tree)
{
    // In wait_context the patch and trees are only collected, and check_context decides;
    // create_initial_tree applies the patch later.
    if (state_ == cf_hq_state_t::wait_context) {
        for (const auto& [key, value] : tree) {
            if (key == ini_patch_key)
                ini_patch_ = parse_ini_patch(value);
            else
                take_server_tree(key, value);
        }
        return check_context();
    }
    if (state_ != cf_hq_state_t::hq_mode)
        return;
    // In HQ mode the patch is applied first, so sections it fixes are not overwritten by
    // apply_server_config below; other states ignore the tree.
    if (const cf_lex_value_t* patch = tree.find(ini_patch_key))
        apply_ini_patch(parse_ini_patch(*patch));
    for (const auto& [key, value] : tree) {
        if (key == ini_patch_key)
            continue;
        take_server_tree(key, value);
        if (server_may_set(key) && !ini_patch_.find(key))
            apply_server_config(key);
    }
    save();
    reload();
}

void cf_hq_store_t::take_server_tree(const std::string& section, const cf_lex_value_t& value)
{
    // The tree is parsed before the check, so a list throws even for a section the server may not
    // set.
    cf_lex_map_t tree = server_tree(value);
    if (!server_may_set(section)) {
        warn("HQStore: " + section_text(section) + " is not managed by the server, its settings are ignored");
        return;
    }
    // Local options are dropped against the configuration in effect, so what hq_maps_ takes here
    // has none of them.
    cf_drop_local_options(section, *inventory_.config_store().active(), tree);
    // Replaces the section's earlier server tree whole.
    hq_maps_.get(section) = cf_lex_value_t(tree);
}

// Any rejection (no text, INI that does not parse, or a journal with errors) gives an empty patch,
// and apply_ini_patch then restores every section from the local file.
cf_lex_map_t cf_hq_store_t::parse_ini_patch(const cf_lex_value_t& value)
{
    const cf_lex_value_t::list_t* list = value.list();
    if (!list || list->empty() || list->front().empty())
        return {};
    std::string text = list->front();
    // One pair of enclosing double quotes is removed; the size check keeps a text that is a single
    // quote character as it is.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    cf_lex_map_t patch;
    try {
        patch = cf_ini_file_t::parse(text.data(), text.size()).to_lex_map();
    } catch (const std::exception& error) {
        if (cf_log_t::level_ <= cf_log_t::Error)
            cf_log(cf_log_t::Error, std::string("HQStore: Cannot parse patch orvex.ini: ") + cf_what(error));
        debug("HQStore: Patch orvex.ini rejected");
        return {};
    }
    // The files the server may not name are gone before the check, which
    // would read them.
    cf_lex_map_t accepted;
    for (auto& [section, tree] : patch) {
        if (!server_may_set(section)) {
            warn("HQStore: " + section_text(section) + " is not managed by the server, its settings are ignored");
            continue;
        }
        cf_lex_map_t options = tree.map() ? *tree.map() : cf_lex_map_t();
        cf_drop_local_options(section, *inventory_.config_store().active(), options);
        // The held tree's local options are put back over the patch, so a patched section keeps
        // the daemon's own files and sockets.
        cf_keep_local_options(section, held_tree(section), options);
        accepted.append(section, options);
    }
    // The accepted patch is checked as a whole, so a single error rejects every section.
    std::shared_ptr<cf_journal_t> journal = inventory_.supervisor().check_lexmap_patch(accepted);
    if (journal->has_errors()) {
        if (cf_log_t::level_ <= cf_log_t::Debug)
            journal->dump("HQStore: Cannot parse patch orvex.ini: ");
        debug("HQStore: Patch orvex.ini rejected");
        return {};
    }
    return accepted;
}

// Sections the old patch fixed and the new one does not are rebuilt from the INI file plus the
// server tree; then each section of the new patch replaces its tree in lex_map_.
void cf_hq_store_t::apply_ini_patch(cf_lex_map_t patch)
{
    cf_lex_map_t old = std::move(ini_patch_);
    ini_patch_ = std::move(patch);
    if (!ini_patch_.empty())
        debug("HQStore: Patch orvex.ini accepted");
    const cf_lex_map_t file = inventory_.ini_store().to_lex_map();
    for (const auto& [section, value] : old) {
        if (ini_patch_.find(section))
            continue;
        debug("HQStore: Restore " + section_text(section) + " from local config");
        // This is taken before the entry is reset, because held_tree reads lex_map_ first.
        const cf_lex_map_t held = held_tree(section);
        cf_lex_value_t& entry = lex_map_.get(section);
        entry = cf_lex_value_t();
        if (const cf_lex_value_t* local = file.find(section))
            entry = *local;
        apply_server_config(section);
        // The administrator may have changed them since the file was written.
        cf_keep_local_options(section, held, entry.make_map());
    }
    for (const auto& [section, value] : ini_patch_) {
        lex_map_.get(section) = value;
        debug("HQStore: Use " + section_text(section) + " from server orvex.ini");
    }
}

void cf_hq_store_t::save_configs(const cf_lex_map_t& sections)
{
    // Whatever fails from here on, rollback takes the change back: a change
    // left in the store would come back with the next reload or start.
    // From a value: clang takes change_t, a nested struct with member
    // initializers, as not default-constructible for std::optional::emplace().
    change_t& change = change_.emplace(change_t{});
    change.lex_map_before = lex_map_;
    cf_lex_map_t to_send;
    for (const auto& [section, value] : sections) {
        if (ini_patch_.find(section)) {
            // The server fixes the section, but for the options it may never
            // set: of the change, those stay.
            if (value.map())
                cf_keep_local_options(section, *value.map(), lex_map_.get(section).make_map());
            // lex_map_ changed under the patch, so a reload is needed for it to take effect.
            change.reload_needed = true;
            continue;
        }
        lex_map_.get(section) = value;
        if (is_managed(section)) {
            to_send.get(section) = value;
        } else if (is_own(section)) {
            apply_server_config(section);
            change.reload_needed = true;
        }
    }
    if (!to_send.empty()) {
        send_to_server(to_send);
        // Recorded only once sent, so rollback sends back only what the server was given.
        change.sent = std::move(to_send);
    }
    save();
    // Set only after save succeeds; if save throws, this stays false and rollback does not write
    // again.
    change.saved = true;
}

// A reload, when one is needed, is posted to the event loop instead of running inside the caller.
void cf_hq_store_t::end_change()
{
    if (change_ && change_->reload_needed)
        post_reload();
    change_.reset();
}

void cf_hq_store_t::rollback()
{
    if (!change_)
        return;
    // The change is moved out and reset first, so a later rollback or end_change finds none.
    change_t change = std::move(*change_);
    change_.reset();
    lex_map_ = std::move(change.lex_map_before);
    if (change.saved) {
        try {
            save();
        } catch (const std::exception& failure) {
            error(std::string("HQStore: Can not save the previous state: ") + cf_what(failure));
        }
    }
    if (!change.sent.empty())
        undo_on_server(change.sent);
}

void cf_hq_store_t::undo_on_server(const cf_lex_map_t& sent)
{
    // The store's own tree may lack a section that the file leaves to its
    // defaults; the configuration in effect has every section whole.
    const cf_lex_map_t in_effect = cf_bundle_to_lex_map(inventory_.config_store().active()->bundle());
    cf_lex_map_t previous;
    for (const auto& [section, value] : sent)
        if (const cf_lex_value_t* settings = in_effect.find(section))
            previous.get(section) = *settings;
    // Logged at Error either way. For example, with A and B sent but only A in effect, the log
    // says the server is sent the previous settings of [A].
    error("HQStore: The change of " + section_list(sent) + " is undone; "
          + (previous.empty() ? std::string("the server is sent nothing")
                              : "the server is sent the previous settings of " + section_list(previous)));
    if (previous.empty())
        return;
    try {
        send_to_server(previous);
    } catch (const std::exception& failure) {
        error(std::string("HQStore: Can not put config: ") + cf_what(failure));
    }
}

void cf_hq_store_t::send_to_server(const cf_lex_map_t& tree)
{
    // The put is asynchronous, and its failure is only logged; it never reaches the caller.
    inventory_.monitor().hqagent_task()->put_hq_config(tree, [](const std::exception_ptr& error) {
        if (error && cf_log_t::level_ <= cf_log_t::Error)
            cf_log(cf_log_t::Error, "HQStore: Can not put config: " + cf_peer_text(cf_exception_text(error)));
    });
}

// The section's tree in lex_map_ when it is a map, otherwise the INI file's tree, otherwise an
// empty tree.
cf_lex_map_t cf_hq_store_t::held_tree(const std::string& section) const
{
    if (const cf_lex_value_t* held = lex_map_.find(section); held && held->map())
        return *held->map();
    const cf_lex_map_t file = inventory_.ini_store().to_lex_map();
    const cf_lex_value_t* local = file.find(section);
    return local && local->map() ? *local->map() : cf_lex_map_t();
}

std::vector<std::string> cf_hq_store_t::managed_sections() const
{
    const auto* config = static_cast<const ox::HQAgentConfig*>(
        cf_bundle_get_config(*inventory_.config_store().active(), ox::APP_HQAGENT));
    // If the active set has no agent configuration, no section is managed.
    if (!config)
        return {};
    return {config->managed_sections().item().begin(), config->managed_sections().item().end()};
}

bool cf_hq_store_t::is_managed(const std::string& section) const
{
    // The agent configuration is read again at each call, so the list follows the set in effect.
    return std::ranges::any_of(managed_sections(),
                               [&section](const std::string& managed) { return cf_lex_key_eq(managed, section); });
}

bool cf_hq_store_t::is_own(const std::string& section) const
{
    return cf_lex_key_eq(section, cf_ini_section_for_app(ox::APP_HQAGENT));
}

bool cf_hq_store_t::server_may_set(const std::string& section) const
{
    return is_managed(section) || is_own(section);
}

void cf_hq_store_t::reload()
{
    // A reload after the shutdown began would start components again.
    if (shutting_down_)
        return;
    try {
        inventory_.supervisor().reload();
    } catch (...) {
        // The supervisor has logged why; the previous configuration stays.
    }
}

void cf_hq_store_t::post_reload()
{
    // The posted handler captures this, so the store must outlive it; the reload runs later from
    // the event loop.
    boost::asio::post(inventory_.io_service(), [this] { reload(); });
}
