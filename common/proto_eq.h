#pragma once
// Deep equality of two protobuf messages through reflection: presence counts,
// unknown fields do not, repeated fields compare in order.

namespace google::protobuf {
class FieldDescriptor;
class Message;
} // namespace google::protobuf

class cf_proto_eq_t {
public:
    // True when both messages are of one type and every set field compares
    // equal by compare_field; nested messages recurse through this object.
    bool equal(const google::protobuf::Message& a, const google::protobuf::Message& b);

    // Whether `field`, set in both messages, is equal. Overrides may treat some
    // fields their own way and call this for the others.
    virtual bool compare_field(const google::protobuf::Message& a, const google::protobuf::Message& b,
                               const google::protobuf::FieldDescriptor* field);

private:
    // Element `index` of a repeated field, or the value of a singular one (-1).
    bool elements_equal(const google::protobuf::Message& a, const google::protobuf::Message& b,
                        const google::protobuf::FieldDescriptor* field, int index);
};

// Compares with a plain cf_proto_eq_t.
bool cf_proto_eq(const google::protobuf::Message& a, const google::protobuf::Message& b);
