#pragma once
// The logins of local users, paced by the user each peer runs as, so that
// passwords cannot be guessed faster over many connections, or by hanging up
// and calling again, than over one: at most one login of a user is with the
// authenticator at a time, and after a refusal that user's next login starts
// no sooner than the failure delay later. Every user waits only for its own
// logins, so one user's flood does not delay another's. Only for the
// event-loop thread.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>

#include <boost/asio/steady_timer.hpp>

#include "auth.pb.h"
#include "vadodor/auth_pam.h"

class cf_inventory_t;

class cf_login_turns_t : public std::enable_shared_from_this<cf_login_turns_t> {
public:
    using callback_t = cf_auth_pam_t::callback_t;

    // A login that waits for its turn or is with the authenticator. Dropping
    // it withdraws the login: one that waits never reaches PAM, one with PAM
    // still counts against its user, and the callback is not called.
    class ticket_t {
    public:
        ticket_t(std::weak_ptr<cf_login_turns_t> turns, uid_t uid, std::uint64_t id);
        ~ticket_t();
        ticket_t(const ticket_t&) = delete;
        ticket_t& operator=(const ticket_t&) = delete;

    private:
        std::weak_ptr<cf_login_turns_t> turns_;
        uid_t uid_;
        std::uint64_t id_;
    };

    explicit cf_login_turns_t(cf_inventory_t& inventory);
    // Wipes the passwords of the logins that still wait.
    ~cf_login_turns_t();
    cf_login_turns_t(const cf_login_turns_t&) = delete;
    cf_login_turns_t& operator=(const cf_login_turns_t&) = delete;

    // Queues the login of a peer that runs as `uid`; `callback` is called on
    // the event loop with the authenticator's result, unless the ticket is
    // dropped first. The failure delay is the inventory's.
    std::unique_ptr<ticket_t> authenticate(uid_t uid, const ox::AuthOptions& options, callback_t callback);

private:
    struct login_t {
        std::uint64_t id;
        ox::AuthOptions options;
        callback_t callback;
    };
    struct user_t {
        std::deque<login_t> waiting;
        // The login with the authenticator: its id, 0 for none; its callback
        // is empty once withdrawn.
        std::uint64_t in_pam = 0;
        callback_t in_pam_callback;
        std::chrono::steady_clock::time_point not_before;
        std::unique_ptr<boost::asio::steady_timer> pause;
    };

    // Hands the user's oldest waiting login to the authenticator when its turn
    // has come, waits for the pause after a refusal, or forgets an idle user.
    void next(uid_t uid);
    void finished(uid_t uid, const boost::system::error_code& result);
    void withdraw(uid_t uid, std::uint64_t id);

    cf_inventory_t& inventory_;
    std::map<uid_t, user_t> users_;
    std::uint64_t next_id_ = 0;
};
