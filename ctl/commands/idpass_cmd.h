#pragma once
// orvex-ctl idpass: prints the password of an archive that the mail service
// repacked for an identifier, from the secret phrase given with Secret or
// read from the daemon's MailD configuration.

#include <string>

#include <boost/program_options/options_description.hpp>

#include "ctl/env_defaults.h"

namespace ox {
class AppConfig;
}

class oc_idpass_cmd_t {
public:
    oc_idpass_cmd_t();
    ~oc_idpass_cmd_t();

    // The whole command; returns for status 0. Throws cf_proto_exception_t 60
    // "ID not given", the bare codes 24, 60 and 125 after logging why the
    // secret phrase could not be read, and what the connector throws.
    void run(int argc, char* const* argv);

private:
    boost::program_options::options_description idpass_options();
    // The secret phrase of the daemon's MailD repack password.
    std::string read_secret() const;

    oc_env_defaults_t env_;
    std::string secret_;
    bool secret_given_ = false;
    std::string id_;
};
