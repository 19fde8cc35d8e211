#pragma once

#include <memory>

#include <google/protobuf/message.h>

#include "vadodor/task.h"

// The task of any component, speaking the part of its message pair that every
// component shares: its configuration request, and its info and statistics
// reports, which are wrapped into carriers and published on the hubs. Any other
// request of the component is an unexpected message.
class cf_component_task_t : public cf_task_t, public std::enable_shared_from_this<cf_component_task_t> {
public:
    // `pair` is the default instance of the message the component sends.
    cf_component_task_t(cf_inventory_t& inventory, ox::Application app, const google::protobuf::Message& pair);

protected:
    // Throws EC_BAD_MESSAGE_FORMAT for a frame that does not parse,
    // EC_UNEXPECTED_MESSAGE with the tag's name for a tag it does not handle
    // and EC_PROTOCOL_VIOLATION with the tag's name for a missing field.
    void handle_message(google::protobuf::io::ZeroCopyInputStream* stream) override;
    std::shared_ptr<cf_ipc_link_t> self_ptr() override { return shared_from_this(); }
    std::shared_ptr<cf_task_t> task_ptr() override { return shared_from_this(); }

private:
    const google::protobuf::Message& pair_;
};
