#pragma once

namespace google::protobuf {
class FieldDescriptor;
}

// True when the field's text holds a secret that no log line may show: a value
// of ox.Password, ox.SNMPV3Auth, ox.SNMPV3Privacy or ox.Proxy (its user and
// password), or a field named like a password or "secret_key".
bool cf_is_secret_field(const google::protobuf::FieldDescriptor& field);

// What a log line shows in place of a secret.
inline constexpr const char* cf_secret_mask = "***";
