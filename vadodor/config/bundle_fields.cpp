/*
 * Lists the bundle's component fields through the protobuf descriptor and reads the app and
 * ini_section options set on each field's message type; the field list is computed once, and a
 * lookup by app scans it linearly.
 */
#include "vadodor/config/bundle_fields.h"

#include "annotation.pb.h"
#include "cf_config_bundle.pb.h"

using google::protobuf::FieldDescriptor;

const std::vector<const FieldDescriptor*>& cf_bundle_fields()
{
    // Built on the first call only; function-local static initialisation is thread-safe since
    // C++11, so concurrent first callers share one list.
    static const std::vector<const FieldDescriptor*> fields = [] {
        std::vector<const FieldDescriptor*> all;
        const auto* type = cf::ConfigBundle::descriptor();
        for (int i = 0; i < type->field_count(); ++i)
            all.push_back(type->field(i));
        return all;
    }();
    return fields;
}

const FieldDescriptor* cf_bundle_field(int app)
{
    // With duplicate app values, the first field in declaration order wins.
    for (const FieldDescriptor* field : cf_bundle_fields())
        if (cf_bundle_field_app(field) == app)
            return field;
    return nullptr;
}

int cf_bundle_field_app(const FieldDescriptor* field)
{
    return field->message_type()->options().GetExtension(ox::app);
}

const std::string& cf_bundle_field_section(const FieldDescriptor* field)
{
    return field->message_type()->options().GetExtension(ox::ini_section);
}
