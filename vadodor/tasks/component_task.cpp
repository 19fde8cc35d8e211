#include "vadodor/tasks/component_task.h"

#include "application.pb.h"
#include "common/error.h"
#include "vadodor/appinfo_hub.h"
#include "vadodor/inventory.h"
#include "vadodor/stat_hub.h"

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// The carrier's registered extension numbered `app`, which must hold `field`'s
// record type; throws EC_PROTOCOL_VIOLATION with `tag` when there is none.
const FieldDescriptor& record_extension(const google::protobuf::Descriptor& carrier, ox::Application app,
                                        const FieldDescriptor& field, const std::string& tag)
{
    const FieldDescriptor* extension =
        google::protobuf::DescriptorPool::generated_pool()->FindExtensionByNumber(&carrier, app);
    if (!extension || extension->message_type() != field.message_type())
        throw cf_proto_exception_t(ox::EC_PROTOCOL_VIOLATION, tag);
    return *extension;
}

// Moves the record in `field` of `message` into the extension of `carrier`.
void move_record(Message& message, const FieldDescriptor& field, Message& carrier, const FieldDescriptor& extension)
{
    Message* record = message.GetReflection()->ReleaseMessage(&message, &field);
    carrier.GetReflection()->SetAllocatedMessage(&carrier, record, &extension);
}

const FieldDescriptor* required_field(const Message& message, const char* name, const std::string& tag)
{
    const FieldDescriptor* field = message.GetDescriptor()->FindFieldByName(name);
    if (field && !message.GetReflection()->HasField(message, field))
        throw cf_proto_exception_t(ox::EC_PROTOCOL_VIOLATION, tag);
    return field;
}

} // namespace

cf_component_task_t::cf_component_task_t(cf_inventory_t& inventory, ox::Application app, const Message& pair)
    : cf_task_t(inventory, app), pair_(pair)
{
}

void cf_component_task_t::handle_message(google::protobuf::io::ZeroCopyInputStream* stream)
{
    std::unique_ptr<Message> message(pair_.New());
    if (!message->ParseFromZeroCopyStream(stream))
        throw boost::system::system_error(cf_make_error_code(ox::EC_BAD_MESSAGE_FORMAT));
    const FieldDescriptor* tag_field = message->GetDescriptor()->FindFieldByName("tag");
    const std::string& tag = message->GetReflection()->GetEnum(*message, tag_field)->name();
    if (tag == "MY_INFO_NOTIFICATION")
        publish_info(*message, tag);
    else if (tag == "MY_STAT_NOTIFICATION")
        publish_stat(*message, tag);
    else
        throw cf_proto_exception_t(ox::EC_UNEXPECTED_MESSAGE, tag);
}

void cf_component_task_t::publish_info(Message& message, const std::string& tag)
{
    const FieldDescriptor* revision = required_field(message, "config_revision", tag);
    // Components without an info record (lookup, cloud) report the carrier alone.
    const FieldDescriptor* info = required_field(message, "info", tag);
    ox::AppInfo carrier;
    carrier.set_app(app());
    carrier.set_pid(pid());
    carrier.set_config_revision(message.GetReflection()->GetUInt32(message, revision));
    if (info)
        move_record(message, *info, carrier, record_extension(*ox::AppInfo::descriptor(), app(), *info, tag));
    inventory().appinfo_hub().publish(carrier);
}

void cf_component_task_t::publish_stat(Message& message, const std::string& tag)
{
    const FieldDescriptor* stat = required_field(message, "stat", tag);
    ox::AppStat carrier;
    carrier.set_app(app());
    carrier.set_pid(pid());
    move_record(message, *stat, carrier, record_extension(*ox::AppStat::descriptor(), app(), *stat, tag));
    inventory().stat_hub().publish(carrier);
}
