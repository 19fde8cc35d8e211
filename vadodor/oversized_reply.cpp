#include "vadodor/oversized_reply.h"

#include "common/log.h"
#include "error.pb.h"

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

std::unique_ptr<Message> cf_oversized_stand_in(const Message& message, std::uint32_t limit,
                                               const std::string& owner_name)
{
    const std::size_t size = message.ByteSizeLong();
    const FieldDescriptor* tag = message.GetDescriptor()->FindFieldByName("tag");
    const FieldDescriptor* error = message.GetDescriptor()->FindFieldByName("error");
    if (size <= limit || !tag || tag->cpp_type() != FieldDescriptor::CPPTYPE_ENUM || !error
        || error->message_type() != ox::Error::descriptor())
        return nullptr;
    const google::protobuf::Reflection* reflection = message.GetReflection();
    const std::string text = reflection->GetEnum(message, tag)->name() + " of " + std::to_string(size)
                             + " bytes passes the link's frame limit of " + std::to_string(limit) + " bytes";
    if (cf_log_t::level_ <= cf_log_t::Warning)
        cf_log(cf_log_t::Warning, owner_name + ": " + text);
    std::unique_ptr<Message> stand_in(message.New());
    reflection->SetEnum(stand_in.get(), tag, reflection->GetEnum(message, tag));
    auto* record = static_cast<ox::Error*>(reflection->MutableMessage(stand_in.get(), error));
    record->set_code(ox::EC_BAD_MESSAGE_SIZE);
    record->set_what(text);
    return stand_in;
}
