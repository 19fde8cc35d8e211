/*
 * Reads the field's hint option extension for the lex conversions.
 */
#include "vadodor/config/field_hint.h"

#include <google/protobuf/descriptor.h>

ox::LexHint cf_field_hint(const google::protobuf::FieldDescriptor& field)
{
    return field.options().GetExtension(ox::hint);
}
