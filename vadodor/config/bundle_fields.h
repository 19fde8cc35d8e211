#pragma once
// The components as the configuration bundle's descriptor lists them: one field
// per component, numbered by its ox::Application value, whose message type
// names the component (`app`) and its INI section (`ini_section`).

#include <string>
#include <vector>

namespace google::protobuf {
class FieldDescriptor;
}

// The component fields of cf::ConfigBundle in declaration (ascending id) order.
const std::vector<const google::protobuf::FieldDescriptor*>& cf_bundle_fields();
// The bundle field of the component, or null when no field carries it.
const google::protobuf::FieldDescriptor* cf_bundle_field(int app);
// The `app` option of the field's configuration type.
int cf_bundle_field_app(const google::protobuf::FieldDescriptor* field);
// The `ini_section` option of the field's configuration type.
const std::string& cf_bundle_field_section(const google::protobuf::FieldDescriptor* field);
