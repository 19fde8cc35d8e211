/*
 * Converts between the option tree and the bundle. Reading walks the bundle's component fields,
 * looks each one up in the tree by its INI section name and fills the component by reflection.
 * Writing converts every present component into one shared tree.
 */
#include "vadodor/config/bundle_lex.h"

#include "cf_config_bundle.pb.h"
#include "common/lex_map.h"
#include "vadodor/config/bundle_fields.h"
#include "vadodor/config/journal.h"
#include "vadodor/config/journal_section.h"
#include "vadodor/config/config_lex.h"

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

void cf_config_set_from_lex(cf::ConfigBundle& bundle, const cf_lex_map_t& tree, cf_journal_t& journal)
{
    for (const FieldDescriptor* field : cf_bundle_fields()) {
        const std::string& section_name = cf_bundle_field_section(field);
        // Components whose section is missing from the tree are skipped and stay as they were,
        // present or absent.
        const cf_lex_value_t* value = tree.find(section_name);
        if (!value)
            continue;
        // Presence is how the rest of the daemon knows a component is configured.
        Message* config = bundle.GetReflection()->MutableMessage(&bundle, field);
        cf_journal_section_t section(journal, section_name);
        // A list is not a valid section: it is journalled as invalid with an empty key and its
        // first element as the value (empty text for an empty list). Because MutableMessage ran
        // above, the component is still present, though unfilled.
        if (value->list())
            journal.add_invalid("", value->list()->empty() ? std::string() : value->list()->front());
        else if (value->map())
            cf_message_from_lex(*value->map(), *config, journal);
        else
            config->Clear();
    }
    for (const auto& entry : tree)
        journal.add_unknown_section(entry.key);
}

cf_lex_map_t cf_bundle_to_lex_map(const cf::ConfigBundle& bundle)
{
    cf_lex_map_t tree;
    std::vector<const FieldDescriptor*> fields;
    // ListFields yields only the present components, in field-number order, so absent components
    // add nothing to the tree.
    bundle.GetReflection()->ListFields(bundle, &fields);
    for (const FieldDescriptor* field : fields)
        cf_config_to_lex(bundle.GetReflection()->GetMessage(bundle, field), tree);
    return tree;
}
