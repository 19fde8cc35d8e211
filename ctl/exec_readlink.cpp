/*
 * Runs readlink on one shell-quoted remote path at priority 500; the target is its text output
 * with surrounding white space trimmed.
 */
#include "ctl/exec_readlink.h"

#include <utility>

#include <boost/algorithm/string/trim.hpp>

#include "ctl/remote_shell.h"

oc_exec_readlink_t::oc_exec_readlink_t(std::string path, completion_t completion)
    : oc_exec_text_t(500, "readlink -- " + oc_shell_quote(path), path, std::move(completion))
{
}

std::string oc_exec_readlink_t::target() const
{
    return boost::algorithm::trim_copy(text());
}
