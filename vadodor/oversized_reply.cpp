#include "vadodor/oversized_reply.h"

#include "error.pb.h"

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

namespace {

const FieldDescriptor* tag_field(const Message& message)
{
    const FieldDescriptor* tag = message.GetDescriptor()->FindFieldByName("tag");
    return tag && tag->cpp_type() == FieldDescriptor::CPPTYPE_ENUM ? tag : nullptr;
}

} // namespace

std::string cf_tag_name(const Message& message)
{
    const FieldDescriptor* tag = tag_field(message);
    // The name of the enum value that the message holds; a message without an enum tag gives its
    // full type name.
    return tag ? message.GetReflection()->GetEnum(message, tag)->name() : message.GetTypeName();
}

std::unique_ptr<Message> cf_size_stand_in(const Message& message, const std::string& text)
{
    const FieldDescriptor* tag = tag_field(message);
    const FieldDescriptor* error = message.GetDescriptor()->FindFieldByName("error");
    // The error field must be exactly ox::Error, checked by descriptor identity, because the code
    // below casts it to that type.
    if (!tag || !error || error->message_type() != ox::Error::descriptor())
        return nullptr;
    const google::protobuf::Reflection* reflection = message.GetReflection();
    std::unique_ptr<Message> stand_in(message.New());
    reflection->SetEnum(stand_in.get(), tag, reflection->GetEnum(message, tag));
    auto* record = static_cast<ox::Error*>(reflection->MutableMessage(stand_in.get(), error));
    record->set_code(ox::EC_BAD_MESSAGE_SIZE);
    record->set_what(text);
    return stand_in;
}

std::unique_ptr<Message> cf_oversized_stand_in(const Message& message, std::size_t size, std::uint32_t limit,
                                               const std::function<void(const std::string&)>& warn)
{
    // A size equal to the limit still fits, so the result is null.
    if (size <= limit)
        return nullptr;
    const std::string text = cf_tag_name(message) + " of " + std::to_string(size)
                             + " bytes passes the link's frame limit of " + std::to_string(limit) + " bytes";
    std::unique_ptr<Message> stand_in = cf_size_stand_in(message, text);
    // A type without a tag or an error field gives null here, and nothing is warned, so the caller
    // sends nothing in place of the message.
    if (stand_in)
        warn(text);
    return stand_in;
}
