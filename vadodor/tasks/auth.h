#pragma once
// AUTH_REQUEST: a user name and password checked by the PAM authenticator; a
// right one earns a user token, which lives until it is revoked or this
// command ends with its owner. An owner has one request outstanding at a time,
// and a refused one is answered only after the failure delay, so that
// passwords cannot be tried at the speed of PAM. The logins of an owner that
// knows its peer's user take turns with that user's other logins
// (cf_login_turns_t), and its refusals are logged as that user's repeated
// lines; those of another owner (the web console) as the owner's repeated
// lines. A login out of bounds (cf_require_login_bounds) is refused before it
// is queued. The owner wipes the request's password once it is handled
// (cf_wipe_login).

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/steady_timer.hpp>

#include "auth.pb.h"
#include "common/enum_lex.h"
#include "common/secret_wipe.h"
#include "vadodor/auth_pam.h"
#include "vadodor/login_turns.h"
#include "vadodor/tasks/ipc_cmd.h"
#include "vadodor/tasks/issued_tokens.h"
#include "vadodor/tasks/login_bounds.h"

template <typename Owner>
class cf_auth_t : public cf_ipc_cmd_t<Owner> {
public:
    using typename cf_ipc_cmd_t<Owner>::in_t;
    using typename cf_ipc_cmd_t<Owner>::out_t;

    void operator()(Owner* owner, const in_t& request, bool) override
    {
        try {
            check(*owner, request);
            // The callback keeps who logged in, not the password; it does not
            // keep the owner, whose end withdraws a login that waits its turn.
            ox::AuthOptions login = request.auth();
            cf_wipe(*login.mutable_password());
            auto callback = [this, weak = std::weak_ptr<Owner>(owner->shared()),
                             login](const boost::system::error_code& result) {
                std::shared_ptr<Owner> self = weak.lock();
                if (self && self->is_open())
                    answer(*self, login, result);
            };
            if constexpr (requires { owner->peer_uid(); })
                turn_ = owner->inventory().login_turns().authenticate(owner->peer_uid(), request.auth(), callback);
            else
                owner->inventory().auth_pam().authenticate(request.auth(), callback,
                                                           "Logins of " + owner->name() + " refused");
            outstanding_ = true;
        } catch (const std::exception& error) {
            warn(*owner, request.auth(), cf_what(error));
            out_t reply = response();
            cf_set_error(*reply.mutable_error(), error);
            owner->async_send_message(reply);
        }
    }

private:
    void check(const Owner& owner, const in_t& request) const
    {
        if (!request.has_auth())
            cf_throw_ipc_error(ox::EC_INVALID_ARGUMENT);
        const ox::AuthOptions& login = request.auth();
        if (login.origin() != ox::APP_HTTPD && login.origin() != ox::APP_LINUX_GUI
            && login.origin() != ox::APP_COMMAND_LINE_TOOL)
            cf_throw_ipc_error(ox::EC_PERMISSION_DENIED);
        if (login.pid() == 0)
            cf_throw_ipc_error(ox::EC_INVALID_ARGUMENT);
        cf_require_login_bounds(login);
        // A client that is not root logs in for its own process only.
        if constexpr (requires { owner.peer_pid(); })
            if (!owner.privileged_peer() && login.pid() != owner.peer_pid())
                cf_throw_ipc_error(ox::EC_PERMISSION_DENIED);
        if (outstanding_)
            cf_throw_ipc_error(ox::EC_ALREADY_IN_PROGRESS);
    }

    // Runs on the event loop once PAM has decided, while the owner is open.
    void answer(Owner& owner, const ox::AuthOptions& login, const boost::system::error_code& result)
    {
        turn_.reset();
        if (result) {
            warn(owner, login, result.message());
            answer_later(owner, result);
            return;
        }
        outstanding_ = false;
        out_t reply = response();
        reply.set_token(tokens_.add(owner.inventory().token_store().grant_user_token(login)));
        owner.async_send_message(reply);
    }

    void answer_later(Owner& owner, const boost::system::error_code& result)
    {
        if (!delay_)
            delay_.emplace(owner.inventory().io_service());
        delay_->expires_after(owner.inventory().timings().auth_failure_delay);
        // An owner that ends meanwhile takes the timer with it.
        delay_->async_wait([this, weak = std::weak_ptr<Owner>(owner.shared()), result](const boost::system::error_code& error) {
            std::shared_ptr<Owner> self = weak.lock();
            if (error || !self)
                return;
            outstanding_ = false;
            if (!self->is_open())
                return;
            out_t reply = response();
            cf_set_error(*reply.mutable_error(), result);
            self->async_send_message(reply);
        });
    }

    static out_t response()
    {
        out_t reply;
        reply.set_tag(out_t::AUTH_RESPONSE);
        return reply;
    }

    static void warn(Owner& owner, const ox::AuthOptions& login, const std::string& text)
    {
        const std::string line = owner.name() + ": AUTH_REQUEST for " + cf_enum_lex(login.origin()) + "-"
                                 + std::to_string(login.pid()) + ": " + text;
        owner.log_repeated(cf_log_t::Warning, line, "AUTH_REQUEST: " + text);
    }

    bool outstanding_ = false;
    std::unique_ptr<cf_login_turns_t::ticket_t> turn_;
    std::optional<boost::asio::steady_timer> delay_;
    cf_issued_tokens_t tokens_;
};
