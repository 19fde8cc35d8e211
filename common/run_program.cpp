/*
 * Runs a program to completion through cf_program_run_t and collects its output.
 */
#include "common/run_program.h"

#include "common/program_run.h"

bool cf_run_program(const std::vector<const char*>& argv, std::string& output)
{
    return cf_program_run_t(argv).finish(output);
}
