/*
 * Queues each user's logins and hands them to the PAM authenticator one at a time, with a pause
 * after each refusal. authenticate appends to the user's queue and calls next, which starts the
 * oldest waiting login, arms the pause timer or erases an idle user. finished runs the callback,
 * sets not_before after a failure and calls next again. Tickets and callbacks hold only weak
 * pointers, so they do nothing once this object is gone.
 */
#include "vadodor/login_turns.h"

#include <algorithm>
#include <string>
#include <utility>

#include <boost/asio/io_context.hpp>

#include "common/secret_wipe.h"
#include "vadodor/inventory.h"

cf_login_turns_t::ticket_t::ticket_t(std::weak_ptr<cf_login_turns_t> turns, uid_t uid, std::uint64_t id)
    : turns_(std::move(turns)), uid_(uid), id_(id)
{
}

cf_login_turns_t::ticket_t::~ticket_t()
{
    // The lock fails once the turns object is destroyed, and then there is nothing to withdraw.
    if (std::shared_ptr<cf_login_turns_t> turns = turns_.lock())
        turns->withdraw(uid_, id_);
}

cf_login_turns_t::cf_login_turns_t(cf_inventory_t& inventory) : inventory_(inventory) {}

cf_login_turns_t::~cf_login_turns_t()
{
    for (auto& [uid, user] : users_)
        for (login_t& login : user.waiting)
            cf_wipe(*login.options.mutable_password());
}

std::unique_ptr<cf_login_turns_t::ticket_t> cf_login_turns_t::authenticate(uid_t uid, const ox::AuthOptions& options,
                                                                           callback_t callback)
{
    // Ids start at 1, so in_pam can use 0 for none.
    const std::uint64_t id = ++next_id_;
    users_[uid].waiting.push_back({id, options, std::move(callback)});
    auto ticket = std::make_unique<ticket_t>(weak_from_this(), uid, id);
    next(uid);
    return ticket;
}

void cf_login_turns_t::next(uid_t uid)
{
    auto found = users_.find(uid);
    if (found == users_.end())
        return;
    user_t& user = found->second;
    // A login with PAM or a running pause ends in a call to next, which looks at the user again.
    if (user.in_pam != 0 || user.pause)
        return;
    if (std::chrono::steady_clock::now() < user.not_before) {
        // Also without a waiting login: the pause outlives the connection
        // that was refused.
        user.pause = std::make_unique<boost::asio::steady_timer>(inventory_.io_service(), user.not_before);
        user.pause->async_wait([weak = weak_from_this(), uid](const boost::system::error_code& error) {
            std::shared_ptr<cf_login_turns_t> self = weak.lock();
            if (error || !self)
                return;
            // The entry still exists: next never erases a user whose pause is set.
            self->users_[uid].pause.reset();
            self->next(uid);
        });
        return;
    }
    // The user is erased only once the pause has passed, so not_before is never dropped early.
    if (user.waiting.empty()) {
        users_.erase(found);
        return;
    }
    login_t login = std::move(user.waiting.front());
    user.waiting.pop_front();
    user.in_pam = login.id;
    user.in_pam_callback = std::move(login.callback);
    inventory_.auth_pam().authenticate(
        login.options,
        [weak = weak_from_this(), uid](const boost::system::error_code& result) {
            if (std::shared_ptr<cf_login_turns_t> self = weak.lock())
                self->finished(uid, result);
        },
        "Logins of uid " + std::to_string(uid) + " refused");
    // Only this local copy's password is wiped, after the authenticate call returns.
    cf_wipe(*login.options.mutable_password());
}

void cf_login_turns_t::finished(uid_t uid, const boost::system::error_code& result)
{
    user_t& user = users_[uid];
    callback_t callback = std::move(user.in_pam_callback);
    user.in_pam = 0;
    // With a 2 s failure delay, a refusal at time t holds the user's next login until t + 2 s.
    if (result)
        user.not_before = std::chrono::steady_clock::now() + inventory_.timings().auth_failure_delay;
    if (callback)
        callback(result);
    next(uid);
}

void cf_login_turns_t::withdraw(uid_t uid, std::uint64_t id)
{
    auto found = users_.find(uid);
    if (found == users_.end())
        return;
    user_t& user = found->second;
    // The login stays counted in in_pam until PAM finishes; only its callback is dropped.
    if (user.in_pam == id) {
        user.in_pam_callback = nullptr;
        return;
    }
    // A login waits only behind another or during a pause, whose end looks
    // at the user again: nothing else to start here.
    std::erase_if(user.waiting, [id](login_t& login) {
        if (login.id != id)
            return false;
        cf_wipe(*login.options.mutable_password());
        return true;
    });
}
