/*
 * Keeps the questions that wait for an answer in a map keyed by hub id. ask stores a renumbered
 * copy and emits `question`; answer maps the hub serial back to the asker's serial and calls the
 * asker; cancel removes the entry and emits `question_cancel`.
 */
#include "vadodor/question_hub.h"

std::uint32_t cf_question_hub_t::ask(const ox::Question& asked, answer_callback_t callback)
{
    // Hub ids start at 1 and only grow.
    ++last_id_;
    // The asker's serial is kept to restore it later. For example, a first question with serial 7
    // gets hub id 1: subscribers see serial 1, and an answer with serial 1 reaches the asker with
    // serial 7.
    pending_t& entry = pending_[last_id_] = {asked.serial(), asked, std::move(callback)};
    entry.question.set_serial(last_id_);
    question(entry.question);
    return last_id_;
}

void cf_question_hub_t::answer(const ox::Answer& given)
{
    auto entry = pending_.find(given.serial());
    if (entry == pending_.end())
        return;
    ox::Answer reply = given;
    reply.set_serial(entry->second.own_serial);
    // The callback is copied out before cancel erases the entry, and `question_cancel` is emitted
    // before the asker hears the answer.
    answer_callback_t callback = entry->second.callback;
    cancel(given.serial());
    if (callback)
        callback(reply);
}

void cf_question_hub_t::cancel(std::uint32_t id)
{
    auto entry = pending_.find(id);
    if (entry == pending_.end())
        return;
    ox::Question withdrawn = std::move(entry->second.question);
    pending_.erase(entry);
    question_cancel(withdrawn);
}

void cf_question_hub_t::for_each(const std::function<void(const ox::Question&)>& visit) const
{
    for (const auto& [id, entry] : pending_)
        visit(entry.question);
}
