#include "vadodor/hq_local_options.h"

#include "common/lex_key.h"
#include "common/lex_map.h"
#include "common/log.h"

bool cf_is_local_option(std::string_view key)
{
    const std::string name = cf_lex_key_normalize(key);
    return name.ends_with("path") || name.ends_with("dir") || name == "hqstorepassword";
}

void cf_drop_local_options(const std::string& section, cf_lex_map_t& tree)
{
    cf_lex_map_t kept;
    for (auto& entry : tree) {
        if (cf_is_local_option(entry.key)) {
            if (cf_log_t::level_ <= cf_log_t::Warning)
                cf_log(cf_log_t::Warning, "HQStore: [" + section + "] " + entry.key
                                              + " is not taken from the server, the local value stays");
            continue;
        }
        kept.append(entry.key, std::move(entry.value));
    }
    tree.swap(kept);
}

void cf_keep_local_options(const cf_lex_map_t& local, cf_lex_map_t& tree)
{
    for (const auto& entry : local)
        if (cf_is_local_option(entry.key))
            tree.get(entry.key) = entry.value;
}
