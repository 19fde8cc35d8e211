#pragma once
// orvex-ctl certificate: prints the certificate of the suite's SSL-intercepting
// component as the daemon returns it, followed by one line end.

#include <boost/program_options/options_description.hpp>

class oc_certificate_cmd_t {
public:
    oc_certificate_cmd_t();
    ~oc_certificate_cmd_t();

    // The whole command; returns for status 0, throws what the connector throws.
    void run(int argc, char* const* argv);

private:
    boost::program_options::options_description certificate_options();

    bool debug_ = false;
};
