/*
 * Finds where trusted CA certificates lie: a fixed table per distribution, and a probe that runs
 * openssl and parses its OPENSSLDIR line, each falling back to /etc/ssl/certs. cf_openssl_ca_path
 * hands the program's output to cf_openssl_dir and accepts the result only when a certs
 * subdirectory exists.
 */
#include "vadodor/config/ca_path.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include "common/run_program.h"

namespace {
const std::string fallback_ca_path = "/etc/ssl/certs";
}

std::optional<std::string> cf_distrib_ca_path(ox::DistribId distrib)
{
    // These distributions get a directory, while Fedora and CentOS get a single bundle file, so
    // callers may receive either kind of path.
    switch (distrib) {
    case ox::DI_UBUNTU:
    case ox::DI_DEBIAN:
    case ox::DI_LINUX_MINT:
    case ox::DI_SLES:
    case ox::DI_ASTRA:
        return fallback_ca_path;
    case ox::DI_FEDORA:
    case ox::DI_CENTOS:
        return "/etc/pki/tls/certs/ca-bundle.crt";
    default:
        return std::nullopt;
    }
}

std::optional<std::string> cf_openssl_dir(const std::string& output)
{
    const std::string head = "OPENSSLDIR: \"";
    const std::string tail = "\"\n";
    // The <= refuses an empty directory: for the output OPENSSLDIR: "" followed by a newline, the
    // size is 13 + 2 = 15, which equals head plus tail.
    if (output.size() <= head.size() + tail.size() || output.compare(0, head.size(), head) != 0 ||
        output.compare(output.size() - tail.size(), tail.size(), tail) != 0)
        return std::nullopt;
    std::string dir = output.substr(head.size(), output.size() - head.size() - tail.size());
    // A quote inside means the text was not one quoted value (two quoted strings, for instance),
    // and it is refused.
    if (dir.find('"') != std::string::npos)
        return std::nullopt;
    return dir;
}

std::string cf_openssl_ca_path()
{
    std::string output;
    try {
        // A false return from the run falls back just as a throw does.
        if (!cf_run_program({"openssl", "version", "-d"}, output))
            return fallback_ca_path;
    } catch (const std::exception&) {
        // A probe that cannot run leaves the common location.
        return fallback_ca_path;
    }
    const auto dir = cf_openssl_dir(output);
    if (!dir)
        return fallback_ca_path;
    const boost::filesystem::path certs = boost::filesystem::path(*dir) / "certs";
    // The error_code overload makes is_directory report a missing or unreadable path as false
    // instead of throwing, which keeps this function from failing.
    boost::system::error_code error;
    return boost::filesystem::is_directory(certs, error) ? certs.string() : fallback_ca_path;
}
