/*
 * Holds a bundle of component configurations behind a pointer and builds new sets from option
 * trees or from one component's patch, starting from an empty set or from a copy of a base.
 * Mutable access through bundle() drops the cached keyed indexes, which keyed_index then builds
 * lazily, one per wrapper message address. Lookups map between ox::Application numbers, bundle
 * fields, AppConfig extensions and INI section names; a missing component or extension throws a
 * system_error carrying EC_INVALID_ARGUMENT.
 */
#include "vadodor/config/config_set.h"

#include <map>
#include <stdexcept>

#include <boost/system/system_error.hpp>

#include "application.pb.h"
#include "cf_config_bundle.pb.h"
#include "common/error.h"
#include "vadodor/config/bundle_fields.h"
#include "vadodor/config/bundle_lex.h"
#include "vadodor/config/config_lex.h"
#include "vadodor/config/keyed_index.h"
#include "vadodor/config/keyed_list.h"

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

namespace {

[[noreturn]] void throw_bad_app_config()
{
    throw boost::system::system_error(cf_make_error_code(ox::EC_INVALID_ARGUMENT), "AppConfig");
}

// The extension of ox::AppConfig numbered `app`, when a schema declares it.
const FieldDescriptor* app_config_extension(const ox::AppConfig& config, int app)
{
    // Returns null when no known extension has that number.
    return config.GetReflection()->FindKnownExtensionByNumber(app);
}

// Clears the run-time fields (1000 and above) of the message's top level.
void clear_run_time_fields(Message& config)
{
    const auto* type = config.GetDescriptor();
    for (int i = 0; i < type->field_count(); ++i)
        if (type->field(i)->number() >= 1000)
            config.GetReflection()->ClearField(&config, type->field(i));
}

} // namespace

cf_config_set_t::cf_config_set_t()
    : bundle_(std::make_unique<cf::ConfigBundle>())
{
}

// Deep copy of the bundle; the index cache starts empty, because the other set's entries are keyed
// by addresses of its own messages.
cf_config_set_t::cf_config_set_t(const cf_config_set_t& other)
    : bundle_(std::make_unique<cf::ConfigBundle>(*other.bundle_))
{
}

cf_config_set_t& cf_config_set_t::operator=(const cf_config_set_t& other)
{
    // Going through bundle() clears the cached indexes before the contents change under them.
    bundle() = *other.bundle_;
    return *this;
}

cf_config_set_t::~cf_config_set_t() = default;

cf::ConfigBundle& cf_config_set_t::bundle()
{
    // A caller with write access may change or replace wrapper messages, so the indexes cached
    // under their addresses are dropped on every call.
    keyed_indexes_.clear();
    return *bundle_;
}

const cf_keyed_index_t& cf_config_set_t::keyed_index(const Message& wrapper) const
{
    // operator[] inserts an empty pointer for a new address, and the next line fills it.
    std::unique_ptr<cf_keyed_index_t>& index = keyed_indexes_[&wrapper];
    if (!index)
        index = std::make_unique<cf_keyed_index_t>(wrapper);
    return *index;
}

cf_config_set_ptr cf_make_config_set(const cf_lex_map_t& tree, cf_journal_t& journal)
{
    auto set = std::make_shared<cf_config_set_t>();
    cf_config_set_from_lex(set->bundle(), tree, journal);
    return set;
}

cf_config_set_ptr cf_make_config_set(const cf_config_set_t& base, const cf_lex_map_t& tree,
                                     cf_journal_t& journal)
{
    // The tree is applied over a copy, so base itself stays unchanged.
    auto set = std::make_shared<cf_config_set_t>(base);
    cf_config_set_from_lex(set->bundle(), tree, journal);
    return set;
}

cf_config_set_ptr cf_make_config_set(const cf_config_set_t& base, const ox::AppConfig& patch)
{
    // patch.app() selects both the AppConfig extension that carries the configuration and the
    // bundle field it goes into; if either is missing, or the extension is unset, the call throws.
    const int app = patch.app();
    const FieldDescriptor* extension = app_config_extension(patch, app);
    if (!extension || !patch.GetReflection()->HasField(patch, extension))
        throw_bad_app_config();
    const FieldDescriptor* field = cf_bundle_field(app);
    if (!field)
        throw_bad_app_config();

    auto set = std::make_shared<cf_config_set_t>(base);
    const Message& given = patch.GetReflection()->GetMessage(patch, extension);
    Message* config = set->bundle().GetReflection()->MutableMessage(&set->bundle(), field);
    // A plain merge would append to lists and merge sub-messages; each field
    // the patch sets replaces the base's field whole.
    std::vector<const FieldDescriptor*> given_fields;
    given.GetReflection()->ListFields(given, &given_fields);
    // Example: if the base lists x,y and the patch sets that list to z, the result is z alone,
    // where MergeFrom alone would give x,y,z.
    for (const FieldDescriptor* given_field : given_fields)
        config->GetReflection()->ClearField(config, given_field);
    config->MergeFrom(given);
    // Run-time fields at the top level are cleared whether they came from the patch or the base,
    // so a patch cannot set them.
    clear_run_time_fields(*config);
    // Keys become section names in the file, which the text of a change
    // never gets past unchecked either.
    cf_require_writable_tags(*config, cf_bundle_field_section(field));
    return set;
}

const Message* cf_bundle_get_config(const cf_config_set_t& set, ox::Application app)
{
    const FieldDescriptor* field = cf_bundle_field(app);
    const cf::ConfigBundle& bundle = set.bundle();
    // Null both for an application with no bundle field and for a component that the set does not
    // hold.
    if (!field || !bundle.GetReflection()->HasField(bundle, field))
        return nullptr;
    return &bundle.GetReflection()->GetMessage(bundle, field);
}

void cf_bundle_to_app_config(const cf_config_set_t& set, ox::AppConfig& config, ox::Application app)
{
    const Message* source = cf_bundle_get_config(set, app);
    const FieldDescriptor* extension = app_config_extension(config, app);
    // Both checks come before any write, so a failing call leaves config untouched.
    if (!source || !extension)
        throw_bad_app_config();
    config.set_app(app);
    // CopyFrom replaces whatever the extension held before.
    config.GetReflection()->MutableMessage(&config, extension)->CopyFrom(*source);
}

std::vector<ox::Application> cf_bundle_apps(const cf_config_set_t& set)
{
    std::vector<const FieldDescriptor*> fields;
    // ListFields returns only the components that are present, in field-number order.
    set.bundle().GetReflection()->ListFields(set.bundle(), &fields);
    std::vector<ox::Application> apps;
    for (const FieldDescriptor* field : fields)
        apps.push_back(static_cast<ox::Application>(cf_bundle_field_app(field)));
    return apps;
}

void cf_bundle_config_to_lex(const cf_config_set_t& set, cf_lex_map_t& tree, ox::Application app)
{
    if (const Message* config = cf_bundle_get_config(set, app))
        cf_config_to_lex(*config, tree);
}

std::string cf_ini_section_for_app(ox::Application app)
{
    // Built once, on the first call, from cf_bundle_fields and only read afterwards; the language
    // makes this static initialization thread-safe.
    static const std::map<int, std::string> sections = [] {
        std::map<int, std::string> table;
        for (const FieldDescriptor* field : cf_bundle_fields())
            table.emplace(cf_bundle_field_app(field), cf_bundle_field_section(field));
        return table;
    }();
    const auto found = sections.find(app);
    // An unknown application number throws std::out_of_range rather than yielding an empty section
    // name.
    if (found == sections.end())
        throw std::out_of_range("cf_ini_section_for_app");
    return found->second;
}
