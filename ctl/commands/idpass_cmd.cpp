/*
 * Runs the idpass command: it parses the options and the one identifier, takes the secret phrase
 * from Secret or else from the daemon's MailD configuration, and prints the password that
 * oc_derive_id_password computes from the two. To read the secret, it opens a local connection to
 * the daemon's public socket, asks for the MailD configuration and runs its own event loop until
 * the answer's handler closes the connector. Failures while reading the secret are logged first
 * and then thrown as bare error codes.
 */
#include "ctl/commands/idpass_cmd.h"

#include <unistd.h>

#include <openssl/crypto.h>

#include <boost/asio/io_context.hpp>
#include <boost/program_options/value_semantic.hpp>
#include <boost/system/system_error.hpp>

#include "common/error.h"
#include "common/exception.h"
#include "common/log.h"
#include "ctl/commands/command_frame.h"
#include "ctl/commands/id_password.h"
#include "ctl/commands/output_line.h"
#include "ctl/public_connector.h"
#include "maild_config.pb.h"

namespace po = boost::program_options;

namespace {

// Logs `text` only when the Error level is enabled, then throws the bare code rather than an
// exception object, so the caller receives the code itself.
[[noreturn]] void fail(const std::string& text, ox::ErrorCode code)
{
    if (cf_log_t::level_ <= cf_log_t::Error)
        cf_log(cf_log_t::Error, text);
    throw code;
}

// The HMAC secret of the MailD configuration `config`.
std::string repack_secret(const ox::AppConfig& config)
{
    // A configuration without the MailD extension is thrown as a protocol violation with no log
    // line, unlike the other failures here.
    if (!config.HasExtension(ox::maild_config))
        throw boost::system::system_error(cf_make_error_code(ox::EC_PROTOCOL_VIOLATION),
                                          "Cannot get MailD config: VadodoR");
    const ox::Password& password = config.GetExtension(ox::maild_config).repack_password();
    // Only an HMAC-typed password carries a secret that the derivation can use; any other type
    // fails with EC_INVALID_ARGUMENT.
    if (password.type() != ox::Password::HMAC)
        fail("Cannot get MailD.RepackPassword secret: RepackPassword type is not " +
                 ox::Password::Type_Name(ox::Password::HMAC),
             ox::EC_INVALID_ARGUMENT);
    return password.secret_key();
}

} // namespace

oc_idpass_cmd_t::oc_idpass_cmd_t() = default;

oc_idpass_cmd_t::~oc_idpass_cmd_t()
{
    // Wipes the phrase, whether it was given or read, before the string's memory is released.
    OPENSSL_cleanse(secret_.data(), secret_.size());
}

po::options_description oc_idpass_cmd_t::idpass_options()
{
    auto options = oc_command_options(
        "Generate password for given identifier\nUsage: orvex-ctl idpass [options] <id>\nAvailable options");
    options.add_options()("Secret,s", po::value<std::string>(&secret_),
                          "specify secret phrase to use when generating password");
    return options;
}

void oc_idpass_cmd_t::run(int argc, char* const* argv)
{
    po::variables_map values = oc_parse_command(idpass_options(), "_id", argc, argv, 1, "Secret");
    oc_handle_help(values, idpass_options(), env_.connection_help());
    std::vector<std::string> ids = oc_positional(values, "_id");
    if (ids.empty())
        throw cf_proto_exception_t(ox::EC_INVALID_ARGUMENT, "ID not given");
    id_ = ids.front();
    // Secret on the command line skips the daemon even when it is empty; an empty phrase still
    // yields a password, because the derivation accepts an empty key.
    secret_given_ = values.count("Secret") != 0;
    if (!secret_given_)
        secret_ = read_secret();
    oc_info_line(oc_derive_id_password(secret_, id_));
}

std::string oc_idpass_cmd_t::read_secret() const
{
    // The daemon shows secrets to root peers only and "***" to everybody
    // else; a password computed from that would look valid and be wrong.
    if (::geteuid() != 0)
        fail("Cannot get MailD.RepackPassword secret: VadodoR gives it to root only, give the secret phrase with "
             "--Secret",
             ox::EC_PERMISSION_DENIED);
    boost::asio::io_context io;
    const std::string path = env_.public_socket();
    oc_local_socket_t socket(io);
    boost::system::error_code error;
    // A connection failure goes through fail, so it is logged and run sees EC_UNEXPECTED_ERROR.
    socket.connect(oc_local_socket_t::endpoint_type(path), error);
    if (error)
        fail("Cannot connect to " + path + ": " + error.message(), ox::EC_UNEXPECTED_ERROR);
    auto daemon = oc_public_connector_t::create(std::move(socket));
    std::string secret;
    // The handler fills `secret` and closes the connector, which ends the loop's work so that
    // oc_run_loop below returns.
    daemon->get_config(ox::APP_MAILD, [&](const ox::AppConfig& config) {
        secret = repack_secret(config);
        daemon->close();
    });
    oc_run_loop(io);
    return secret;
}
