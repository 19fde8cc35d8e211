/*
 * Runs the SSH client set-up as a chain of asynchronous handlers. First it connects over TCP along
 * the endpoint list, then it creates the transport with known-hosts verification, then it
 * authenticates from a queue of attempts. Each handler starts the next step, and any failure is
 * thrown from the handler. The deadline runs from the TCP connection until authentication succeeds
 * and restarts after every answer the user gives. Attempts are factories, so a key file is read or
 * the user is asked only when the server lists that method.
 */
#include "ctl/ssh_connector.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/system/system_error.hpp>

#include "common/exception.h"
#include "common/log.h"
#include "common/name_escape.h"
#include "ctl/ask_user.h"
#include "ctl/owned_path.h"
#include "ctl/paths.h"
#include "ssh/algo_factory_client.h"
#include "ssh/auth_keyboard_interactive.h"
#include "ssh/auth_none.h"
#include "ssh/auth_password.h"
#include "ssh/auth_publickey.h"
#include "ssh/error.h"
#include "ssh/exception.h"
#include "ssh/hostkey_trust_known_hosts.h"
#include "ssh/load_private_key.h"
#include "ssh/socket_impl.h"
#include "ssh/timer_impl.h"

namespace auth_method = ox::ssh::userauth::client::auth_method;
using ox::ssh::userauth::client::auth_t;
using ox::ssh::transport::transport_layer_t;

namespace {

void write_log(cf_log_t::level_t level, const std::string& text)
{
    // A message is logged only when the log's current level lets the given level through.
    if (cf_log_t::level_ <= level)
        cf_log(level, text);
}

std::string text_of(const boost::asio::ip::tcp::endpoint& endpoint)
{
    return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

// The password database entry of the real user; throws "Cannot get user name".
const passwd& real_user()
{
    // getpwuid leaves errno unchanged when the user has no entry, so errno is cleared first. In
    // that case the thrown error carries errno 0.
    errno = 0;
    const passwd* entry = ::getpwuid(::getuid());
    if (entry == nullptr)
        throw boost::system::system_error(errno, boost::system::system_category(), "Cannot get user name");
    // The entry sits in storage that a later getpwuid call may overwrite, so callers copy the
    // fields they need right away.
    return *entry;
}

// Where the guessed key files lie: HOME, as the user may have set it.
std::string home_directory()
{
    const char* home = std::getenv("HOME");
    // If HOME is not set, the home directory from the password database is used.
    return home != nullptr ? home : real_user().pw_dir;
}

bool stdin_is_terminal()
{
    return ::isatty(STDIN_FILENO) == 1;
}

} // namespace

oc_ssh_connector_t::oc_ssh_connector_t(boost::asio::io_context& loop)
    : loop_(loop), deadline_(std::make_unique<ox::ssh::io::timer_impl_t>(loop))
{
}

oc_ssh_connector_t::~oc_ssh_connector_t() = default;

void oc_ssh_connector_t::open_tcp_socket(std::vector<boost::asio::ip::tcp::endpoint> endpoints,
                                         completion_t completion)
{
    completion_ = std::move(completion);
    endpoints_.assign(endpoints.begin(), endpoints.end());
    // Each set-up gets a new socket, which create_transport_layer later moves into the SSH socket.
    socket_ = std::make_unique<boost::asio::ip::tcp::socket>(loop_);
    connect();
}

void oc_ssh_connector_t::connect()
{
    endpoint_ = endpoints_.front();
    boost::system::error_code error;
    // The socket is opened with the endpoint's own protocol, so IPv4 and IPv6 endpoints can follow
    // one another in the list.
    socket_->open(endpoint_.protocol(), error);
    if (error)
        throw boost::system::system_error(error, "Cannot open TCP socket");
    socket_->async_connect(endpoint_, [this](const boost::system::error_code& e) { handle_tcp_connect(e); });
}

void oc_ssh_connector_t::handle_tcp_connect(const boost::system::error_code& error)
{
    if (error) {
        // Only the last endpoint's failure is thrown; earlier failures are logged at Debug and the
        // next endpoint is tried. Example: with endpoints A and B, A's failure is logged and B is
        // tried. If B also fails, the set-up ends with "Connection to B failed".
        if (endpoints_.size() == 1)
            throw boost::system::system_error(error, "Connection to " + text_of(endpoint_) + " failed");
        write_log(cf_log_t::Debug, "Connection to " + text_of(endpoint_) + " failed: " + error.message());
        endpoints_.pop_front();
        boost::system::error_code closed;
        // The socket has to be closed before connect() opens it again for the next endpoint.
        socket_->close(closed);
        if (closed)
            throw boost::system::system_error(closed, "Cannot close TCP socket");
        return connect();
    }
    write_log(cf_log_t::Debug, "Connected to " + text_of(endpoint_));
    // The handshake limit starts counting once the TCP connection is up.
    restart_deadline();
    create_transport_layer();
}

void oc_ssh_connector_t::restart_deadline()
{
    // A server that accepts and never speaks, or stops half-way, would
    // otherwise hold the tool until the user gives up.
    deadline_->start(handshake_limit_.count(), [this] {
        // The throw leaves the timer handler, and with it the event loop, which ends the set-up.
        throw boost::system::system_error(boost::asio::error::timed_out,
                                          "SSH connection to " + text_of(endpoint_) + " failed");
    });
}

std::string oc_ssh_connector_t::ask_user(const std::string& prompt, bool echo)
{
    std::string answer = oc_ask_user(prompt, echo);
    restart_deadline();
    return answer;
}

void oc_ssh_connector_t::create_transport_layer()
{
    creator_ = std::make_unique<ox::ssh::transport::transport_layer_creator_t>(loop_);
    // socket_ is empty from here on; the SSH socket now owns the connection.
    auto socket = std::make_unique<ox::ssh::io::socket_impl_t>(std::move(socket_));
    auto factory = ox::ssh::transport::make_client_algo_factory();
    // Which host keys are trusted is the real user's to say, whatever HOME is:
    // root's tool may run with a user's HOME (sudo -E, su).
    const std::string known_hosts_file =
        known_hosts_file_.value_or(std::string(real_user().pw_dir) + "/.ssh/known_hosts");
    // The owner check runs before the known-hosts object is built from the file.
    oc_check_path_owners(known_hosts_file);
    // Without a host name, the file is searched by the endpoint's address together with its port.
    known_hosts_ = std::make_shared<ox::ssh::known_hosts_t>(known_hosts_file,
                                                            host_.value_or(endpoint_.address().to_string()),
                                                            endpoint_.port());
    // The known-hosts verifiers are added to the algorithm factory that the transport is created
    // with.
    ox::ssh::hostkey_signature_verifier::add_known_hosts_verifiers(*factory, loop_, known_hosts_);
    creator_->create(std::move(socket), std::move(factory),
                     [this](const boost::system::error_code& error, std::unique_ptr<transport_layer_t> layer) {
                         handle_create_transport_layer(error, std::move(layer));
                     });
}

void oc_ssh_connector_t::handle_create_transport_layer(const boost::system::error_code& error,
                                                       std::unique_ptr<transport_layer_t> layer)
{
    // A refusal recorded by the known-hosts check takes precedence over the transport's error
    // code. It is thrown as an authentication failure carrying the refusal's own text.
    if (error && !known_hosts_->refusal().empty())
        throw cf_proto_exception_t(ox::EC_AUTH_FAILED, known_hosts_->refusal());
    if (error)
        throw boost::system::system_error(error, "SSH connection to " + text_of(endpoint_) + " failed");
    // The server has proved that it holds the key: a new host is remembered now.
    for (const std::string& warning : known_hosts_->commit())
        write_log(cf_log_t::Warning, cf_escape_controls(warning));
    write_log(cf_log_t::Debug, "SSH transport with " + text_of(endpoint_) + " established successfully");

    // If no user name was set, the real user's login name is copied into user_.
    if (!user_)
        user_ = real_user().pw_name;
    fill_attempts();
    auth_ = std::make_unique<auth_t>(loop_);
    write_log(cf_log_t::Debug, "Trying auth method '" + auth_method::none_method_name + "'");
    // The "none" method goes first. The methods the server lists in its reply decide which queued
    // attempts handle_auth_attempt will try.
    authenticate(std::move(layer), std::make_unique<auth_method::none_t>());
}

void oc_ssh_connector_t::fill_attempts()
{
    attempts_.clear();
    // Given credentials replace the guesses: with an identity file or a password, only those are
    // tried, key first. Otherwise the queue holds two key files in HOME, then an asked password,
    // then keyboard-interactive. Example: with only a password given, the queue holds one attempt.
    // If the server does not list "password", the set-up ends with "SSH authentication failed".
    if (identity_)
        attempts_.push_back(make_given_pubkey_attempt(*identity_));
    if (password_)
        attempts_.push_back(make_given_password_attempt(*password_));
    if (!attempts_.empty())
        return;
    const std::string home = home_directory();
    attempts_.push_back(make_guessed_pubkey_attempt(home + "/.ssh/id_rsa"));
    attempts_.push_back(make_guessed_pubkey_attempt(home + "/.ssh/id_dsa"));
    attempts_.push_back(make_asked_password_attempt(*user_));
    attempts_.push_back(make_kbdint_attempt());
}

void oc_ssh_connector_t::authenticate(std::unique_ptr<transport_layer_t> layer,
                                      std::unique_ptr<ox::ssh::userauth::client::auth_method_t> method)
{
    // Each attempt runs on the layer that the previous one handed back.
    auth_->authenticate(std::move(layer), std::move(method), *user_, "ssh-connection",
                        [this](const boost::system::error_code& error, auth_t::auth_result_t result,
                               std::set<std::string> methods, std::unique_ptr<transport_layer_t> next) {
                            handle_auth_attempt(error, result, std::move(methods), std::move(next));
                        });
}

void oc_ssh_connector_t::handle_auth_attempt(const boost::system::error_code& error, auth_t::auth_result_t result,
                                             std::set<std::string> methods, std::unique_ptr<transport_layer_t> layer)
{
    // An error code ends the set-up; only a refused method moves on to the next attempt.
    if (error)
        throw boost::system::system_error(error, "SSH userauth");
    if (result == auth_t::success) {
        deadline_->cancel();
        // std::exchange empties completion_ before the call, so the completion runs at most once.
        return std::exchange(completion_, nullptr)(std::move(layer));
    }
    for (;;) {
        if (attempts_.empty())
            throw cf_proto_exception_t(ox::EC_AUTH_FAILED, "SSH authentication failed");
        attempt_t attempt = std::move(attempts_.front());
        attempts_.pop_front();
        std::unique_ptr<ox::ssh::userauth::client::auth_method_t> method;
        // The list from the server's latest reply decides. A method it does not list is never
        // built, so no key is loaded and no prompt is shown for it.
        if (methods.count(attempt.method) != 0)
            method = attempt.factory();
        else
            write_log(cf_log_t::Debug, "Auth method '" + attempt.method + "' is not supported by the server; skipping");
        // A factory may also return null, for instance for a missing key file or when there is no
        // terminal; the next attempt is then taken.
        if (!method)
            continue;
        write_log(cf_log_t::Debug, "Trying auth method '" + attempt.method + "'");
        return authenticate(std::move(layer), std::move(method));
    }
}

oc_ssh_connector_t::attempt_t oc_ssh_connector_t::make_given_pubkey_attempt(const std::string& path)
{
    return {auth_method::publickey_method_name, [this, path] {
                // A key the user named gets no owner check here, and any load error propagates and
                // ends the set-up.
                return std::make_unique<auth_method::publickey_t>(ox::ssh::load_private_key(loop_, path));
            }};
}

oc_ssh_connector_t::attempt_t oc_ssh_connector_t::make_guessed_pubkey_attempt(const std::string& path)
{
    return {auth_method::publickey_method_name,
            [this, path]() -> std::unique_ptr<ox::ssh::userauth::client::auth_method_t> {
                oc_check_path_owners(path);
                try {
                    return std::make_unique<auth_method::publickey_t>(ox::ssh::load_private_key(loop_, path));
                } catch (const boost::system::system_error& e) {
                    const boost::system::error_code& code = e.code();
                    // A missing guessed key is skipped without any message.
                    if (code == boost::system::errc::no_such_file_or_directory)
                        return nullptr;
                    // A key this client cannot use is no reason to stop trying the others.
                    const bool skipped = code == boost::system::errc::permission_denied
                                         || code == ox::ssh::error_t::unsupported_private_key_type
                                         || code == ox::ssh::error_t::encrypted_private_key
                                         || code.category() == boost::asio::error::get_ssl_category();
                    // Any other error is rethrown and ends the set-up.
                    if (!skipped)
                        throw;
                    // SSL-category errors are logged as "Not a PEM private key", other errors with
                    // their own message, each followed by the quoted path.
                    const bool not_pem = code.category() == boost::asio::error::get_ssl_category();
                    write_log(cf_log_t::Warning, (not_pem ? "Not a PEM private key" : code.message()) + ": "
                                                     + oc_quoted(path));
                    return nullptr;
                }
            }};
}

oc_ssh_connector_t::attempt_t oc_ssh_connector_t::make_given_password_attempt(const std::string& password)
{
    return {auth_method::password_method_name,
            [password] { return std::make_unique<auth_method::password_t>(password); }};
}

oc_ssh_connector_t::attempt_t oc_ssh_connector_t::make_asked_password_attempt(const std::string& user)
{
    return {auth_method::password_method_name,
            [this, user]() -> std::unique_ptr<ox::ssh::userauth::client::auth_method_t> {
                // With no terminal on standard input the user cannot be asked, so the attempt is
                // skipped with a warning.
                if (!stdin_is_terminal()) {
                    write_log(cf_log_t::Warning, "Cannot use password authentication: stdin is not a TTY");
                    return nullptr;
                }
                return std::make_unique<auth_method::password_t>(ask_user("Password for user " + user + ": ", false));
            }};
}

oc_ssh_connector_t::attempt_t oc_ssh_connector_t::make_kbdint_attempt()
{
    using kbdint_t = auth_method::keyboard_interactive_t;
    return {auth_method::keyboard_interactive_method_name, [this]() -> std::unique_ptr<ox::ssh::userauth::client::auth_method_t> {
                if (!stdin_is_terminal()) {
                    write_log(cf_log_t::Warning, "Cannot use keyboard interactive authentication: stdin is not a TTY");
                    return nullptr;
                }
                return std::make_unique<kbdint_t>([this](std::string name, std::string instruction,
                                                         kbdint_t::prompts_t::iterator first,
                                                         kbdint_t::prompts_t::iterator last,
                                                         kbdint_t::completion_t completion) {
                    // The server's texts, shown on the user's terminal.
                    for (const std::string* text : {&name, &instruction})
                        if (!text->empty())
                            std::cout << cf_escape_lines(*text) << std::endl;
                    for (auto prompt = first; prompt != last; ++prompt)
                        prompt->response = ask_user(cf_escape_name(prompt->prompt), prompt->echo);
                    // The completion is posted to the loop rather than called here, so it runs
                    // only after this callback has returned.
                    boost::asio::post(loop_, [completion = std::move(completion)] {
                        completion(boost::system::error_code());
                    });
                });
            }};
}
