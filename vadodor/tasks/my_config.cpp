/*
 * Builds the component's GET_CONFIG_RESPONSE by reflection, so one function serves each pair's
 * reply type.
 */
#include "vadodor/tasks/my_config.h"

#include <memory>

#include "vadodor/config/config_set.h"
#include "vadodor/config/config_store.h"
#include "vadodor/task.h"
#include "vadodor/tasks/ipc_cmd.h"

void cf_send_my_config(cf_task_t& task, const google::protobuf::Message& reply_type)
{
    cf_ipc_trace(task, "--> GET_MY_CONFIG_REQUEST");
    // New gives an empty message of the reply's concrete type.
    std::unique_ptr<google::protobuf::Message> reply(reply_type.New());
    const google::protobuf::Descriptor* descriptor = reply->GetDescriptor();
    const google::protobuf::Reflection* reflection = reply->GetReflection();
    // Fields are looked up by name. The reply type must have a `tag` enum with
    // GET_CONFIG_RESPONSE, plus `config_revision` and `config` fields.
    const google::protobuf::FieldDescriptor* tag = descriptor->FindFieldByName("tag");
    reflection->SetEnum(reply.get(), tag, tag->enum_type()->FindValueByName("GET_CONFIG_RESPONSE"));
    const cf_config_store_t& store = task.inventory().config_store();
    reflection->SetUInt32(reply.get(), descriptor->FindFieldByName("config_revision"),
                          static_cast<std::uint32_t>(store.revision(task.app())));
    // The store holds a configuration of every component the monitor launches.
    reflection->MutableMessage(reply.get(), descriptor->FindFieldByName("config"))
        ->CopyFrom(*cf_bundle_get_config(*store.active(), task.app()));
    cf_ipc_trace(task, "<-- GET_MY_CONFIG_RESPONSE");
    task.async_send_message(*reply);
}
