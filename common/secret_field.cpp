/*
 * Decides whether a protobuf field carries a secret, first by its message type's full name and
 * then by the field's own name.
 */
#include "common/secret_field.h"

#include <string>

#include <google/protobuf/descriptor.h>

bool cf_is_secret_field(const google::protobuf::FieldDescriptor& field)
{
    if (const auto* type = field.message_type()) {
        const std::string& name = type->full_name();
        if (name == "ox.Password" || name == "ox.SNMPV3Auth" || name == "ox.SNMPV3Privacy"
            || name == "ox.Proxy")
            return true;
    }
    // The match is a case-sensitive substring test: "proxy_password" matches, but "Password" does
    // not.
    return field.name().find("password") != std::string::npos || field.name() == "secret_key";
}
