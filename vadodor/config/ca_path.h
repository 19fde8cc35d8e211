#pragma once
// Where the trusted CA certificates lie on the running system, for the
// components that verify TLS peers (GateD, LookupD).

#include <optional>
#include <string>

#include "distrib.pb.h"

// The directory or bundle that the distribution fixes, or none for the
// distributions that do not (macOS, KDE Neon, unknown ones).
std::optional<std::string> cf_distrib_ca_path(ox::DistribId distrib);

// The "certs" directory of OpenSSL's configuration directory, as
// "openssl version -d" names it, when that directory exists; otherwise
// "/etc/ssl/certs". Runs the program on every call; never fails.
std::string cf_openssl_ca_path();

// The directory of the program's whole output when it is exactly one line
// `OPENSSLDIR: "<dir>"` with a non-empty dir; none otherwise.
std::optional<std::string> cf_openssl_dir(const std::string& output);
