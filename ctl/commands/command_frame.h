#pragma once
// The steps that every command's run shares: parsing the whole command line
// with the command's options, help, and the debug switch.

#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>

// A description with the command's three-line caption and the library's default layout.
boost::program_options::options_description oc_command_options(const std::string& caption);

// Parses argv (program name skipped) with `options` plus the hidden _command,
// `positional` (taking every further positional token, at most
// `max_positional` when not -1) and help,h; stores and notifies, so the
// validators run here. The values of the option named `secret` (when given)
// are overwritten in argv once parsed, so that the process's command line no
// longer shows them. Throws the option library's errors.
boost::program_options::variables_map oc_parse_command(const boost::program_options::options_description& options,
                                                       const std::string& positional, int argc, char* const* argv,
                                                       int max_positional = -1, const std::string& secret = "");

// Every value of the positional option `positional`; empty when none was given.
std::vector<std::string> oc_positional(const boost::program_options::variables_map& values,
                                       const std::string& positional);

// When help was asked for: logs `options` and `environment_help` at Info and
// ends the process with status 0.
void oc_handle_help(const boost::program_options::variables_map& values,
                    const boost::program_options::options_description& options, const std::string& environment_help);

// The Debug switch lowers the log threshold to Debug.
void oc_handle_debug(bool debug);

// Resets `io` and runs it until it is stopped or has no more work; an error
// code that the loop returns is thrown as a system error, and so is a failed
// write to standard output meanwhile (oc_output_watch_t).
void oc_run_loop(boost::asio::io_context& io);
