#pragma once
// ANSWER_TO_QUESTION_REQUEST: hands a token-gated answer to the question hub;
// an answer to a question that is no longer pending is acknowledged and
// changes nothing.

#include "question.pb.h"
#include "vadodor/question_hub.h"
#include "vadodor/tasks/ipc_cmd.h"

template <typename Owner>
class cf_answer_to_question_t : public cf_ipc_cmd_t<Owner> {
public:
    void operator()(Owner* owner, const typename Owner::in_message_t& request, bool trusted) override
    {
        typename Owner::out_message_t reply;
        reply.set_tag(Owner::out_message_t::ANSWER_TO_QUESTION_RESPONSE);
        cf_answer(*owner, reply, "ANSWER_TO_QUESTION_REQUEST", [&] {
            if (!request.has_answer())
                cf_throw_ipc_error(ox::EC_INVALID_ARGUMENT);
            cf_token_gate(*owner, request, trusted);
            owner->inventory().question_hub().answer(request.answer());
        });
        cf_send_reply(*owner, reply, "ANSWER_TO_QUESTION_RESPONSE");
    }
};
