/*
 * Builds a temporary tree with run, lib, cache and temp directories under a canonical top, and
 * points a RootConfig's directories into it.
 */
#include "tests/config/root_tree.h"

#include "root_config.pb.h"

root_tree_t::root_tree_t()
    : top_(boost::filesystem::canonical(dir_.path()).string())
{
    for (const char* dir : {"run", "lib", "cache", "temp"})
        boost::filesystem::create_directory(path(dir));
}

void root_tree_t::fill(ox::RootConfig& root) const
{
    root.set_run_dir(path("run"));
    root.set_var_lib_dir(path("lib"));
    root.set_cache_dir(path("cache"));
    root.set_temp_dir(path("temp"));
}
