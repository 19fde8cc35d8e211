#include "vadodor/hq_local_options.h"

#include <google/protobuf/descriptor.h>

#include "annotation.pb.h"
#include "application.pb.h"
#include "common/lex_key.h"
#include "common/lex_log_target.h"
#include "common/lex_map.h"
#include "common/lex_socket.h"
#include "common/log.h"
#include "common/name_escape.h"
#include "common/rule_parse.h"
#include "list.pb.h"
#include "log.pb.h"
#include "root_config.pb.h"
#include "nss_config.pb.h"
#include "rules.pb.h"
#include "smb_warden_config.pb.h"
#include "socket.pb.h"
#include "vadodor/config/bundle_fields.h"
#include "vadodor/config/config_set.h"
#include "vadodor/config/field_hint.h"

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

namespace {

// Files and directories written without the absolute-path hint, since
// relative paths stand as written there, and the state file's key.
bool is_unhinted_local_field(const FieldDescriptor& field)
{
    static const FieldDescriptor* const fields[] = {
        ox::SMBWardenConfig::descriptor()->FindFieldByName("smb_socket_path"),
        ox::SMBWardenConfig::descriptor()->FindFieldByName("samba_chroot_dir"),
        ox::NSSConfig::descriptor()->FindFieldByName("nss_volumes_mount_dir"),
        ox::RootConfig::descriptor()->FindFieldByName("hq_store_password"),
    };
    for (const FieldDescriptor* local : fields)
        if (&field == local)
            return true;
    return false;
}

// Reads the texts as `Record`; false when there are none or they do not
// read (the section's check refuses them then).
template <typename Record>
bool read_texts(const cf_lex_texts_t& texts, Record& record)
{
    if (texts.empty())
        return false;
    try {
        cf_from_lex(texts, &record);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool names_log_file(const cf_lex_value_t& value)
{
    ox::Log log;
    return value.list() && read_texts(*value.list(), log) && log.type() == ox::Log::FILE;
}

bool names_local_socket(const cf_lex_value_t& value)
{
    if (!value.list())
        return false;
    for (const std::string& text : *value.list()) {
        ox::AnySocket socket;
        if (read_texts({text}, socket) && socket.has_local())
            return true;
    }
    return false;
}

// A template directory that a rule may choose: one name inside the
// component's own templates directory.
bool is_plain_name(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool sets_templates_dir(const ox::RuleAction& action)
{
    switch (action.action_case()) {
    case ox::RuleAction::kSetHttpTemplatesDir:
        return !is_plain_name(action.set_http_templates_dir());
    case ox::RuleAction::kSetMailTemplatesDir:
        return !is_plain_name(action.set_mail_templates_dir());
    default:
        return false;
    }
}

// Rules name a file when a condition reads a list file or an action points
// the component's templates anywhere but a directory of its own.
bool rules_name_file(const cf_lex_value_t& value)
{
    ox::RuleSet rules;
    if (!value.list() || !read_texts(*value.list(), rules))
        return false;
    for (const ox::Rule& rule : rules.rule()) {
        if (sets_templates_dir(rule.action()))
            return true;
        for (const ox::RuleCondition& condition : rule.condition())
            if (condition.has_list_file())
                return true;
    }
    return false;
}

// True when the value of the field names a file or directory of the daemon
// or a component.
bool names_local_file(const FieldDescriptor& field, const cf_lex_value_t& value)
{
    if (cf_field_hint(field) == ox::ABSPATH || is_unhinted_local_field(field))
        return true;
    const Descriptor* type = field.message_type();
    if (type == ox::Log::descriptor())
        return names_log_file(value);
    if (type == ox::AnySocket::descriptor() || type == ox::AnySocketList::descriptor())
        return names_local_socket(value);
    if (type == ox::RuleSet::descriptor())
        return rules_name_file(value);
    return false;
}

const FieldDescriptor* field_of(const Descriptor& type, const std::string& key)
{
    for (int i = 0; i < type.field_count(); ++i)
        if (cf_lex_key_eq(type.field(i)->name(), key))
            return type.field(i);
    return nullptr;
}

// The configuration bundle's field of the section's component.
const FieldDescriptor* component_of(const std::string& section)
{
    for (const FieldDescriptor* field : cf_bundle_fields())
        if (cf_lex_key_eq(cf_bundle_field_section(field), section))
            return field;
    return nullptr;
}

// The element type of a keyed list field (sub-sections "<field>.<tag>").
const Descriptor* keyed_element_type(const FieldDescriptor& field)
{
    return cf_field_hint(field) == ox::MAPS ? field.message_type()->field(0)->message_type() : nullptr;
}

// The tree that `value` holds; an empty one for no value or a list.
const cf_lex_map_t& tree_of(const cf_lex_value_t* value)
{
    static const cf_lex_map_t none;
    return value && value->map() ? *value->map() : none;
}

// The value of the option in the tree, however either spells its name.
const cf_lex_value_t* value_of(const cf_lex_map_t& tree, const std::string& key)
{
    for (const auto& entry : tree)
        if (cf_lex_key_eq(entry.key, key))
            return &entry.value;
    return nullptr;
}

// True when the option is the daemon's to decide: the value given, or the
// one held locally, names a file, a directory or a Unix socket. Otherwise a
// syslog target, an IP socket or a value that does not read would replace a
// local file or socket.
bool is_local(const FieldDescriptor& field, const cf_lex_value_t& given, const cf_lex_value_t* held)
{
    return names_local_file(field, given) || (held && names_local_file(field, *held));
}

void drop(const Descriptor& type, const std::string& section, const cf_lex_map_t& local, cf_lex_map_t& tree)
{
    cf_lex_map_t kept;
    for (auto& entry : tree) {
        const FieldDescriptor* field = field_of(type, entry.key);
        const cf_lex_value_t* held = value_of(local, entry.key);
        if (const Descriptor* element = field ? keyed_element_type(*field) : nullptr) {
            if (cf_lex_map_t* elements = entry.value.map())
                for (auto& [tag, value] : *elements)
                    if (cf_lex_map_t* options = value.map())
                        drop(*element, section + "." + entry.key + "." + tag, tree_of(tree_of(held).find(tag)),
                             *options);
        } else if (field && is_local(*field, entry.value, held)) {
            if (cf_log_t::level_ <= cf_log_t::Warning)
                cf_log(cf_log_t::Warning, "HQStore: [" + cf_peer_text(section) + "] " + cf_peer_text(entry.key)
                                              + " is not taken from the server, the local value stays");
            continue;
        }
        kept.append(entry.key, std::move(entry.value));
    }
    tree.swap(kept);
}

void keep(const Descriptor& type, const cf_lex_map_t& local, cf_lex_map_t& tree)
{
    for (const auto& entry : local) {
        const FieldDescriptor* field = field_of(type, entry.key);
        if (!field)
            continue;
        if (const Descriptor* element = keyed_element_type(*field)) {
            cf_lex_value_t* elements = tree.find(entry.key);
            if (!entry.value.map() || !elements || !elements->map())
                continue;
            for (const auto& [tag, value] : *entry.value.map()) {
                cf_lex_value_t* server = elements->map()->find(tag);
                if (value.map() && server && server->map())
                    keep(*element, *value.map(), *server->map());
            }
        } else if (is_local(*field, entry.value, value_of(tree, entry.key))) {
            tree.get(entry.key) = entry.value;
        }
    }
}

bool changes(const Descriptor& type, const cf_lex_map_t& current, const cf_lex_map_t& tree)
{
    for (const auto& entry : tree) {
        const FieldDescriptor* field = field_of(type, entry.key);
        if (!field)
            continue;
        const cf_lex_value_t* held = value_of(current, entry.key);
        if (const Descriptor* element = keyed_element_type(*field)) {
            for (const auto& [tag, value] : tree_of(&entry.value))
                if (changes(*element, tree_of(tree_of(held).find(tag)), tree_of(&value)))
                    return true;
        } else if (names_local_file(*field, entry.value) && !(held && *held == entry.value)) {
            return true;
        }
    }
    return false;
}

// The options of the application's section in the set.
cf_lex_map_t section_options(const cf_config_set_t& set, ox::Application app)
{
    cf_lex_map_t tree;
    cf_bundle_config_to_lex(set, tree, app);
    return tree_of(tree.find(cf_ini_section_for_app(app)));
}

} // namespace

bool cf_changes_local_options(const cf_config_set_t& current, const ox::AppConfig& patch)
{
    const auto given = cf_make_config_set(cf_config_set_t(), patch);
    const FieldDescriptor* component = component_of(cf_ini_section_for_app(patch.app()));
    return component
           && changes(*component->message_type(), section_options(current, patch.app()),
                      section_options(*given, patch.app()));
}

void cf_drop_local_options(const std::string& section, const cf_config_set_t& in_effect, cf_lex_map_t& tree)
{
    if (const FieldDescriptor* component = component_of(section))
        drop(*component->message_type(), section,
             section_options(in_effect, static_cast<ox::Application>(cf_bundle_field_app(component))), tree);
}

void cf_keep_local_options(const std::string& section, const cf_lex_map_t& local, cf_lex_map_t& tree)
{
    if (const FieldDescriptor* component = component_of(section))
        keep(*component->message_type(), local, tree);
}
