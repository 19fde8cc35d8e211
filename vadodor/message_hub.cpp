/*
 * Stores each message before signalling it, so subscribers reading messages() already see it.
 */
#include "vadodor/message_hub.h"

void cf_message_hub_t::publish(const ox::Message& message)
{
    messages_.push_back(message);
    if (messages_.size() > kept_messages)
        messages_.pop_front();
    new_message(message);
}
