#pragma once
// One whole configuration of the suite: at most one configuration message per
// component, held as a cf::ConfigBundle. Sets are made on the heap, shared by
// std::shared_ptr and never changed once handed out.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace cf {
class ConfigBundle;
}
namespace google::protobuf {
class Message;
}
namespace ox {
class AppConfig;
enum Application : int;
} // namespace ox
class cf_journal_t;
class cf_keyed_index_t;
class cf_lex_map_t;

class cf_config_set_t {
public:
    // An empty set: no component present.
    cf_config_set_t();
    cf_config_set_t(const cf_config_set_t& other);
    cf_config_set_t& operator=(const cf_config_set_t& other);
    ~cf_config_set_t();

    const cf::ConfigBundle& bundle() const { return *bundle_; }
    // Forgets the indexes of keyed lists, which a change may move.
    cf::ConfigBundle& bundle();

    // The index of one keyed list of the bundle (a MAPS field's sub-message
    // inside it), built on first use and kept with the set, so that finding a
    // tag in a committed set costs no walk over its list. Only for the thread
    // that owns the set.
    const cf_keyed_index_t& keyed_index(const google::protobuf::Message& wrapper) const;

private:
    // Held behind a pointer so that users of the set need not compile the
    // generated headers of all 26 configurations.
    std::unique_ptr<cf::ConfigBundle> bundle_;
    mutable std::unordered_map<const google::protobuf::Message*, std::unique_ptr<cf_keyed_index_t>> keyed_indexes_;
};

using cf_config_set_ptr = std::shared_ptr<cf_config_set_t>;

// A new set filled from an option tree of sections; every problem of the text
// goes to the journal, never to an exception.
cf_config_set_ptr cf_make_config_set(const cf_lex_map_t& tree, cf_journal_t& journal);
// A copy of `base` with the tree applied as a patch (absent sections and
// options keep the base's values, nil entries reset).
cf_config_set_ptr cf_make_config_set(const cf_config_set_t& base, const cf_lex_map_t& tree,
                                     cf_journal_t& journal);
// A copy of `base` in which each field that the patch's own component
// configuration sets replaces the base's field whole; run-time fields (1000 and
// above) are cleared. Throws system_error EC_INVALID_ARGUMENT "AppConfig" when
// the patch carries no configuration for its `app`, and EC_INVALID_TAG when a
// keyed element's key could not be written (cf_require_writable_tags).
cf_config_set_ptr cf_make_config_set(const cf_config_set_t& base, const ox::AppConfig& patch);

// The component's configuration in the set, or null when absent or unknown.
const google::protobuf::Message* cf_bundle_get_config(const cf_config_set_t& set,
                                                      ox::Application app);
// Fills `config` with the app and a copy of the component's configuration.
// Throws system_error EC_INVALID_ARGUMENT "AppConfig" when the component is
// absent from the set.
void cf_bundle_to_app_config(const cf_config_set_t& set, ox::AppConfig& config,
                             ox::Application app);
// The present components, ascending.
std::vector<ox::Application> cf_bundle_apps(const cf_config_set_t& set);
// Writes the component's options under its section when it is present.
void cf_bundle_config_to_lex(const cf_config_set_t& set, cf_lex_map_t& tree, ox::Application app);
// The component's INI section ("Root" for the daemon itself). Throws
// std::out_of_range "cf_ini_section_for_app" for an id without a configuration.
std::string cf_ini_section_for_app(ox::Application app);
