#pragma once

#include <google/protobuf/message.h>

class cf_task_t;

// Answers the component's GET_CONFIG_REQUEST on the task's link with a message
// of the type of `reply_type` (the pair's daemon-to-component message): tag
// GET_CONFIG_RESPONSE, the store's revision of the component and a copy of its
// active configuration, traced as GET_MY_CONFIG_REQUEST/RESPONSE. Throws system
// error EC_BAD_MESSAGE_SIZE "async_send_message" for an answer above the link's
// maximum.
void cf_send_my_config(cf_task_t& task, const google::protobuf::Message& reply_type);
