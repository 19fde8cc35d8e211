#pragma once
// orvex-ctl cfshow: prints the daemon's configuration in force (or only what
// differs from the defaults) as "path = value" lines, in INI layout, or as one
// bare value, read as an option-value tree from the public socket.

#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/signals2/connection.hpp>

#include "common/exception.h"
#include "ctl/commands/option_list.h"
#include "ctl/lexmap_query.h"
#include "ctl/public_connector.h"
#include "ctl/wire_lexmap.h"

class oc_vadodor_task_t;

class oc_cfshow_cmd_t {
public:
    oc_cfshow_cmd_t();
    ~oc_cfshow_cmd_t();

    // The whole command; returns for status 0. Throws std::runtime_error "No
    // options found" or "More than one option value found" (status 125), the
    // daemon's refusal of an answer (a cf_proto_exception_t), and what the
    // connector or the private daemon throws.
    void run(int argc, char* const* argv);

private:
    boost::program_options::options_description cfshow_options();
    void start(oc_local_socket_t&& socket);
    // Waits for the daemon's own application info to learn the installed
    // sections, then asks for those alone, one by one in the daemon's order.
    void get_installed_apps();
    void on_appinfo(const oc_public_connector_t::appinfo_list_t& infos);
    // Of the trees the command shows (the active one, or with Changed the
    // master and the defaults) what `path` names, every section without one.
    oc_lexmap_query_t shown_trees(std::optional<std::string> path) const;
    void get_lexmap();
    // Without a query an answer too large to send is asked for again section
    // by section, the sections named as the defaults name them.
    void on_whole_refused(const cf_proto_exception_t& refusal);
    void on_section_names(const oc_wire_lexmap_t& defaults);
    void get_next_section();
    void on_section(const oc_wire_lexmap_t& active, const oc_wire_lexmap_t& hardcoded, const oc_wire_lexmap_t& master);
    void on_lexmap(const oc_wire_lexmap_t& active, const oc_wire_lexmap_t& hardcoded, const oc_wire_lexmap_t& master);
    // Calls `visit` with each pair of the tree that the command shows (of the
    // installed sections only, or all; matching the query) and whether its
    // value is to be masked; returns how many there were.
    std::size_t for_each_shown(const oc_wire_lexmap_t& tree, bool installed_only,
                               const std::function<void(const oc_option_t&, bool masked)>& visit) const;
    // Prints the shown pairs of `source` as the mode asks, each as it is
    // found where the layout allows; returns how many were shown.
    std::size_t print(const oc_wire_lexmap_t& source) const;

    std::string query_;
    bool uncut_ = false;
    bool changed_ = false;
    bool ini_ = false;
    bool value_ = false;
    bool debug_ = false;
    bool autonomous_ = false;
    boost::asio::io_context io_;
    std::shared_ptr<oc_public_connector_t> daemon_;
    boost::signals2::connection appinfo_;
    // Normalised section names of the installed components, and "root".
    std::set<std::string> installed_;
    // The pieces of the query, none without one.
    std::vector<std::string> query_pieces_;
    // The sections still to ask for one by one, the next last, the trees of
    // those answered so far, and the bytes of those trees.
    std::vector<std::string> sections_;
    oc_wire_lexmap_t active_, hardcoded_, master_;
    std::deque<std::string> kept_;
    std::shared_ptr<oc_vadodor_task_t> task_;
};
