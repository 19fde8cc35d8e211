#pragma once
// Decides whether a user name and password belong to a local administrator:
// the PAM service "orvex" checks the password and the account, then the user
// must be root or a member of the configured administrator group. PAM may
// block for seconds, so the checks run on a worker thread of their own, which
// exists only while requests wait; every result is posted back to the event
// loop. Passwords are wiped from the daemon's copies once they are used.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <boost/system/error_code.hpp>

#include "auth.pb.h"
#include "vadodor/repeat_log.h"

class cf_inventory_t;

// The Warning lines of one check, made on the worker and logged on the event
// loop.
using cf_warnings_t = std::vector<std::string>;

class cf_auth_pam_t {
public:
    // Called on the event loop with 0, EC_AUTH_FAILED (47), EC_NOT_AUTHORIZED
    // (48) or the code of another failure, all in the "ox.Error" category.
    using callback_t = std::function<void(const boost::system::error_code&)>;

    explicit cf_auth_pam_t(cf_inventory_t& inventory);
    // Stops the worker at its next request and joins it; the callbacks of the
    // requests not answered yet are dropped without being called. Logs the
    // counts of the refusals that were only counted.
    ~cf_auth_pam_t();

    cf_auth_pam_t(const cf_auth_pam_t&) = delete;
    cf_auth_pam_t& operator=(const cf_auth_pam_t&) = delete;

    // Queues the options and returns at once; `callback` is called exactly
    // once, later, on the event loop, unless the authenticator goes first.
    // The administrator group is the active one at this call. The Warnings of
    // a refusal are logged on the event loop; with a `refusal_kind`, those of
    // that kind after the first within a minute are only counted, so that a
    // peer that guesses cannot fill the log.
    void authenticate(const ox::AuthOptions& options, callback_t callback, std::string refusal_kind = {});

private:
    struct request_t {
        std::uint64_t id = 0;
        ox::AuthOptions options;
        std::string admin_group;
        cf_warnings_t warnings;
    };
    struct waiter_t {
        callback_t callback;
        std::string refusal_kind;
    };

    // The worker: serves the queue, newest request first, batch after batch,
    // and ends when it finds the queue empty.
    void serve(std::stop_token stop);
    // PAM's verdict and the administrator test for one request.
    boost::system::error_code check(request_t& request);
    void post_result(request_t& request, const boost::system::error_code& result);
    void finish(std::uint64_t id, const boost::system::error_code& result, const cf_warnings_t& warnings);
    std::string active_admin_group() const;

    cf_inventory_t& inventory_;
    // The callbacks stay on the event loop, where they run: the worker only
    // names a request by its id.
    std::map<std::uint64_t, waiter_t> waiters_;
    cf_repeat_log_t refusals_;
    std::uint64_t next_id_ = 0;
    // Expires with the authenticator, so that results posted after it are
    // ignored.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    std::mutex mutex_;
    std::vector<request_t> queue_;
    bool running_ = false;
    std::jthread worker_;
};
