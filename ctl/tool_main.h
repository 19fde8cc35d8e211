#pragma once
// The entry of orvex-ctl: common options, the command word, the update notice
// and the command, whose failure becomes the exit status.

// The tool's version, printed by --version.
extern const char* const oc_version;

// Runs the tool; returns the exit status (an ox::ErrorCode value). Expects the
// terminate handler, the log sink and the protobuf log handler in place.
int oc_main(int argc, char* const* argv);

// The usage text, ending with the empty line after the last group.
const char* oc_usage_text();
