#include "vadodor/tasks/component_records.h"

#include "vadodor/tasks/ipc_cmd.h"

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// The carrier's registered extension numbered `app`, which must hold `field`'s
// record type; throws EC_PROTOCOL_VIOLATION with `tag` when there is none.
const FieldDescriptor& record_extension(const google::protobuf::Descriptor& carrier, ox::Application app,
                                        const FieldDescriptor& field, const char* tag)
{
    const FieldDescriptor* extension =
        google::protobuf::DescriptorPool::generated_pool()->FindExtensionByNumber(&carrier, app);
    if (!extension || extension->message_type() != field.message_type())
        cf_throw_ipc_error(ox::EC_PROTOCOL_VIOLATION, tag);
    return *extension;
}

// Moves the record in `field` of `message` into the extension of `carrier`.
void move_record(Message& message, const FieldDescriptor& field, Message& carrier, const FieldDescriptor& extension)
{
    Message* record = message.GetReflection()->ReleaseMessage(&message, &field);
    carrier.GetReflection()->SetAllocatedMessage(&carrier, record, &extension);
}

// The field named `name` of the message's type, null when the type has none;
// throws EC_PROTOCOL_VIOLATION with `tag` when the type has it and it is unset.
const FieldDescriptor* required_field(const Message& message, const char* name, const char* tag)
{
    const FieldDescriptor* field = message.GetDescriptor()->FindFieldByName(name);
    if (field && !message.GetReflection()->HasField(message, field))
        cf_throw_ipc_error(ox::EC_PROTOCOL_VIOLATION, tag);
    return field;
}

} // namespace

ox::AppInfo cf_info_carrier(ox::Application app, int pid, Message& notice)
{
    const char* tag = "MY_INFO_NOTIFICATION";
    const FieldDescriptor* revision = required_field(notice, "config_revision", tag);
    if (!revision)
        cf_throw_ipc_error(ox::EC_PROTOCOL_VIOLATION, tag);
    // Components without an info record (lookup, cloud) report the carrier alone.
    const FieldDescriptor* info = required_field(notice, "info", tag);
    const FieldDescriptor* extension =
        info ? &record_extension(*ox::AppInfo::descriptor(), app, *info, tag) : nullptr;
    ox::AppInfo carrier;
    carrier.set_app(app);
    carrier.set_pid(pid);
    carrier.set_config_revision(notice.GetReflection()->GetUInt32(notice, revision));
    if (info)
        move_record(notice, *info, carrier, *extension);
    return carrier;
}

ox::AppStat cf_stat_carrier(ox::Application app, int pid, Message& notice)
{
    const char* tag = "MY_STAT_NOTIFICATION";
    const FieldDescriptor* stat = required_field(notice, "stat", tag);
    if (!stat)
        cf_throw_ipc_error(ox::EC_PROTOCOL_VIOLATION, tag);
    const FieldDescriptor& extension = record_extension(*ox::AppStat::descriptor(), app, *stat, tag);
    ox::AppStat carrier;
    carrier.set_app(app);
    carrier.set_pid(pid);
    move_record(notice, *stat, carrier, extension);
    return carrier;
}
