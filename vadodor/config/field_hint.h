#pragma once

#include "annotation.pb.h"

namespace google::protobuf {
class FieldDescriptor;
}

// The field's `hint` option; NONE when the field has none.
ox::LexHint cf_field_hint(const google::protobuf::FieldDescriptor& field);
