/*
 * Checks a user's password and account through PAM, then whether the user is root or in the active
 * administrator group. authenticate stores the callback under a new id on the event loop and
 * queues a copy of the options under a mutex. It starts a worker thread when none runs. The worker
 * drains the queue in batches, runs each check in its own PAM transaction, wipes the password and
 * posts the verdict with its Warning lines back to the event loop. There, finish looks up the
 * callback by id and logs the warnings, rate-limited when a refusal kind is given.
 */
#include "vadodor/auth_pam.h"

#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <string.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "common/error.h"
#include "common/log.h"
#include "common/name_escape.h"
#include "common/secret_wipe.h"
#include "root_config.pb.h"
#include "vadodor/config/config_set.h"
#include "vadodor/config/config_store.h"
#include "vadodor/inventory.h"

namespace {

constexpr const char* pam_service = "orvex";
// What PAM asks at most in one conversation.
constexpr int max_messages = 32;

// Every failure thrown here carries EC_AUTH_FAILED, which check turns back into that code.
[[noreturn]] void throw_auth_failed(const std::string& text)
{
    throw cf_exception_t(cf_make_error_code(ox::EC_AUTH_FAILED), text);
}

void drop_responses(pam_response* responses, int count)
{
    for (int i = 0; i < count; ++i)
        if (responses[i].resp) {
            cf_wipe(responses[i].resp);
            std::free(responses[i].resp);
        }
    std::free(responses);
}

// Answers every prompt, whatever it asks, with the password; passes the
// modules' own messages on at Debug.
int converse(int count, const pam_message** messages, pam_response** answer, void* data)
{
    if (count < 1 || count > max_messages)
        return PAM_CONV_ERR;
    // calloc leaves every resp null, so drop_responses can free just the answers written so far.
    auto* responses = static_cast<pam_response*>(std::calloc(count, sizeof(pam_response)));
    if (!responses)
        return PAM_CONV_ERR;
    // The application data is the AuthOptions set in pam_transaction_t's constructor. Each prompt
    // gets its own copy of the password.
    const std::string& password = static_cast<const ox::AuthOptions*>(data)->password();
    for (int i = 0; i < count; ++i) {
        const pam_message& message = *messages[i];
        switch (message.msg_style) {
        case PAM_PROMPT_ECHO_OFF:
        case PAM_PROMPT_ECHO_ON:
            responses[i].resp = ::strndup(password.data(), password.size());
            if (!responses[i].resp) {
                drop_responses(responses, count);
                return PAM_CONV_ERR;
            }
            break;
        case PAM_ERROR_MSG:
            if (cf_log_t::level_ <= cf_log_t::Debug)
                cf_log(cf_log_t::Debug, std::string("PAM_MSG_MEMBER: \"PAM_ERROR_MSG\": ") + message.msg);
            break;
        case PAM_TEXT_INFO:
            if (cf_log_t::level_ <= cf_log_t::Debug)
                cf_log(cf_log_t::Debug, std::string("PAM_MSG_MEMBER: \"PAM_TEXT_INFO\": ") + message.msg);
            break;
        // An unknown message style fails the whole conversation, and the answers made so far are
        // wiped and freed.
        default:
            drop_responses(responses, count);
            return PAM_CONV_ERR;
        }
    }
    *answer = responses;
    return PAM_SUCCESS;
}

// The delay after a failure is the connection's, on the event loop: the worker
// must not sleep while other clients wait behind it.
void no_fail_delay(int, unsigned, void*) {}

// One PAM transaction, ended with its last status on every way out.
class pam_transaction_t {
public:
    explicit pam_transaction_t(const ox::AuthOptions& options)
    {
        conversation_.conv = converse;
        conversation_.appdata_ptr = const_cast<ox::AuthOptions*>(&options);
        // handle_ and status_ are kept so the destructor ends the transaction with the status of
        // the last PAM call made.
        status_ = ::pam_start(pam_service, options.user().c_str(), &conversation_, &handle_);
        if (status_ != PAM_SUCCESS)
            throw_auth_failed(std::string("pam_start: ") + ::pam_strerror(handle_, status_));
        try {
            if (options.has_ttyname())
                set_item(PAM_TTY, "PAM_TTY", options.ttyname().c_str());
            if (options.has_host())
                set_item(PAM_RHOST, "PAM_RHOST", options.host().c_str());
            // PAM then calls this no-op instead of sleeping after a failed attempt.
            set_item(PAM_FAIL_DELAY, "PAM_FAIL_DELAY", reinterpret_cast<const void*>(&no_fail_delay));
        } catch (...) {
            ::pam_end(handle_, status_);
            throw;
        }
    }
    ~pam_transaction_t() { ::pam_end(handle_, status_); }
    pam_transaction_t(const pam_transaction_t&) = delete;
    pam_transaction_t& operator=(const pam_transaction_t&) = delete;

    // Runs a PAM stage; false, with a Warning naming the stage, when it refuses.
    bool pass(int (*stage)(pam_handle_t*, int), const char* stage_name, const std::string& user,
              cf_warnings_t& warnings)
    {
        status_ = stage(handle_, 0);
        if (status_ == PAM_SUCCESS)
            return true;
        warnings.push_back(std::string(stage_name) + ": \"" + cf_peer_text(user) + "\": "
                           + ::pam_strerror(handle_, status_));
        return false;
    }

    // The user as PAM knows it after authentication.
    std::string user()
    {
        const void* item = nullptr;
        status_ = ::pam_get_item(handle_, PAM_USER, &item);
        if (status_ != PAM_SUCCESS)
            throw_auth_failed(std::string("pam_get_item: PAM_USER: ") + ::pam_strerror(handle_, status_));
        // A PAM_USER item that is unset comes back empty, and the administrator test then refuses
        // it as an unknown user.
        return item ? static_cast<const char*>(item) : "";
    }

private:
    void set_item(int item, const char* item_name, const void* value)
    {
        status_ = ::pam_set_item(handle_, item, value);
        if (status_ != PAM_SUCCESS)
            throw_auth_failed(std::string("pam_set_item: ") + item_name + ": " + ::pam_strerror(handle_, status_));
    }

    pam_conv conversation_{};
    pam_handle_t* handle_ = nullptr;
    int status_ = PAM_SUCCESS;
};

std::string lookup_error(const char* call, const std::string& name, int error, const char* absent)
{
    return std::string(call) + ": \"" + cf_peer_text(name) + "\": " + (error ? ::strerror(error) : absent);
}

// True when the user is root or belongs to the group, by primary group or
// membership; every refusal adds its Warning.
bool is_administrator(const std::string& user, const std::string& admin_group, cf_warnings_t& warnings)
{
    auto warn = [&](std::string line) { warnings.push_back(std::move(line)); };
    // getpwnam and getgrnam return null both for "not found" and for a failure. With errno cleared
    // first, errno 0 means not found, and lookup_error then uses the given text.
    errno = 0;
    const passwd* account = ::getpwnam(user.c_str());
    if (!account) {
        warn(lookup_error("getpwnam", user, errno, "user not found"));
        return false;
    }
    // Root passes without any group, even when no admin group is configured.
    if (account->pw_uid == 0)
        return true;
    const gid_t primary = account->pw_gid;
    if (admin_group.empty()) {
        warn("Admin group is not set");
        return false;
    }
    errno = 0;
    const group* admins = ::getgrnam(admin_group.c_str());
    if (!admins) {
        warn(lookup_error("getgrnam", admin_group, errno, "group not found"));
        return false;
    }
    if (admins->gr_gid == primary)
        return true;
    // gr_mem is a null-terminated list of member names. A user whose primary group is the admin
    // group is matched by gid above, because such users are not always listed here.
    for (char** member = admins->gr_mem; *member; ++member)
        if (user == *member)
            return true;
    warn("User \"" + cf_peer_text(user) + "\" is not a member of admin group(\"" + admin_group + "\")");
    return false;
}

} // namespace

cf_auth_pam_t::cf_auth_pam_t(cf_inventory_t& inventory)
    : inventory_(inventory), refusals_(inventory.io_service(), inventory.shutdown_signal())
{
}

// request_stop makes serve skip the rest of its batch and leave its loop. The queued copies are
// wiped here because no worker will take them now.
cf_auth_pam_t::~cf_auth_pam_t()
{
    worker_.request_stop();
    if (worker_.joinable())
        worker_.join();
    for (request_t& request : queue_)
        cf_wipe(*request.options.mutable_password());
}

void cf_auth_pam_t::authenticate(const ox::AuthOptions& options, callback_t callback, std::string refusal_kind)
{
    // Ids start at 1 and only grow. waiters_ is touched only on the event loop, so it needs no
    // lock.
    const std::uint64_t id = ++next_id_;
    waiters_.emplace(id, waiter_t {std::move(callback), std::move(refusal_kind)});
    std::lock_guard lock(mutex_);
    // The admin group is read now, so a configuration change while the request waits does not
    // affect it.
    queue_.push_back({id, options, active_admin_group(), {}});
    if (running_)
        return;
    // A previous worker has found the queue empty and is ending; the
    // assignment joins it.
    worker_ = std::jthread([this](std::stop_token stop) { serve(std::move(stop)); });
    running_ = true;
}

void cf_auth_pam_t::serve(std::stop_token stop)
{
    for (;;) {
        std::vector<request_t> batch;
        {
            std::lock_guard lock(mutex_);
            // The whole queue is taken at once, so new requests can queue without waiting for PAM.
            // running_ is cleared under the same lock that authenticate reads it under, so a
            // request is never left without a worker.
            batch.swap(queue_);
            if (batch.empty() || stop.stop_requested()) {
                running_ = false;
                break;
            }
        }
        // Newest first: with requests 1, 2, 3 in a batch, 3 is checked first.
        for (auto request = batch.rbegin(); request != batch.rend() && !stop.stop_requested(); ++request) {
            const boost::system::error_code result = check(*request);
            cf_wipe(*request->options.mutable_password());
            // After a stop no result is posted, because the destructor is tearing the
            // authenticator down.
            if (!stop.stop_requested())
                post_result(*request, result);
        }
        // Also wipes the requests a stop left unchecked. Those already checked are simply wiped
        // again.
        for (request_t& request : batch)
            cf_wipe(*request.options.mutable_password());
    }
}

boost::system::error_code cf_auth_pam_t::check(request_t& request)
{
    const std::string& user = request.options.user();
    try {
        pam_transaction_t transaction(request.options);
        // The account check runs only after the password is accepted. Either refusal yields
        // EC_AUTH_FAILED, while failing the group test yields EC_NOT_AUTHORIZED.
        if (!transaction.pass(::pam_authenticate, "pam_authenticate", user, request.warnings)
            || !transaction.pass(::pam_acct_mgmt, "pam_acct_mgmt", user, request.warnings))
            return cf_make_error_code(ox::EC_AUTH_FAILED);
        if (!is_administrator(transaction.user(), request.admin_group, request.warnings))
            return cf_make_error_code(ox::EC_NOT_AUTHORIZED);
    } catch (const std::exception& error) {
        request.warnings.push_back("Authentication exception for \"" + cf_peer_text(user) + "\": " + cf_what(error));
        // Exceptions from the PAM transaction, such as a failed pam_start or pam_get_item, are
        // reported by the code they carry.
        return cf_error_code_of(&error);
    }
    if (cf_log_t::level_ <= cf_log_t::Notice)
        cf_log(cf_log_t::Notice,
               "User \"" + cf_peer_text(user) + "\" has been successfully authenticated and authorized");
    return cf_make_error_code(ox::EC_OK);
}

void cf_auth_pam_t::post_result(request_t& request, const boost::system::error_code& result)
{
    // The weak pointer lets a result that arrives after the authenticator is destroyed be dropped
    // without touching `this`. The warnings are moved, because the request is not used again.
    boost::asio::post(inventory_.io_service(), [this, alive = std::weak_ptr<int>(alive_), id = request.id, result,
                                                warnings = std::move(request.warnings)] {
        if (alive.lock())
            finish(id, result, warnings);
    });
}

void cf_auth_pam_t::finish(std::uint64_t id, const boost::system::error_code& result, const cf_warnings_t& warnings)
{
    auto found = waiters_.find(id);
    if (found == waiters_.end())
        return;
    // The entry is erased before the callback runs, so each id's callback runs at most once, even
    // if the callback queues a new request.
    waiter_t waiter = std::move(found->second);
    waiters_.erase(found);
    for (const std::string& line : warnings) {
        // With a refusal kind, lines go through the repeat limiter. Without one, each line is
        // logged in full.
        if (!waiter.refusal_kind.empty())
            refusals_.log(cf_log_t::Warning, waiter.refusal_kind, line);
        else if (cf_log_t::level_ <= cf_log_t::Warning)
            cf_log(cf_log_t::Warning, line);
    }
    waiter.callback(result);
}

std::string cf_auth_pam_t::active_admin_group() const
{
    const cf_config_set_t* active = inventory_.config_store().active();
    // With no active configuration the group is empty, and only root can then pass
    // is_administrator.
    if (!active)
        return {};
    const auto* root = static_cast<const ox::RootConfig*>(cf_bundle_get_config(*active, ox::APP_VADODOR));
    return root ? root->admin_group() : std::string();
}
