// Rewrites an INI file through the INI store until it is killed: the option
// [Root] Counter alternates between "A" and "B", one save after another.
// Prints "ready" once the file is loaded and "saved" after every save.
// Usage: ini_rewriter <path>
#include <iostream>
#include <memory>

#include "common/console_log.h"
#include "common/lex_map.h"
#include "vadodor/config/ini_store.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: ini_rewriter <path>\n";
        return 2;
    }
    cf_set_log(std::make_shared<cf_console_log_t>());
    cf_log_t::level_ = cf_log_t::Warning;
    cf_ini_store_t store;
    store.load(argv[1]);
    std::cout << "ready" << std::endl;
    for (bool b = true;; b = !b) {
        cf_lex_map_t patch;
        patch.get("Root").make_map().get("Counter").make_list() = {b ? "B" : "A"};
        store.save_changes(patch);
        std::cout << "saved" << std::endl;
    }
}
