#pragma once
// Which programs of the suite are installed and where: one record per component
// whose configured executable exists, and flags for the update data sets and
// the web console. The configuration store builds one for every staged set.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/file_id.h"

namespace cf {
class ConfigBundle;
}
namespace ox {
class RootAppInfo;
enum Application : int;
} // namespace ox

class cf_installation_t {
public:
    struct record_t {
        std::string exe_path;
        // The identity of the path itself when it is a symbolic link, else zero.
        cf_file_id_t link_id;
        // The identity of the file the path names (a link's target).
        cf_file_id_t file_id;
        // The later status-change time of the link and its target, in seconds.
        std::int64_t install_time = 0;
    };

    // Replaces every record and flag from the configurations in the bundle. A
    // missing executable gives no record and no log line; one that cannot be
    // examined logs the Warning "Check installation: ...".
    void build(const cf::ConfigBundle& bundle);

    // True when the component's executable was found at the last build.
    bool is_installed(ox::Application app) const;
    // The components with a record, ascending.
    std::vector<ox::Application> installed_apps() const;
    // The executable paths of the records, in ascending component order.
    std::vector<std::string> installed_paths() const;
    // The components whose record here has no counterpart in `newer`, or whose
    // executable or link was replaced there.
    std::vector<ox::Application> changed_apps(const cf_installation_t& newer) const;
    // The recorded executable, checked to be still there. Throws system_error
    // EC_NOT_INSTALLED without a record, and a filesystem_error "stat" (logged
    // as the Warning "Verify exe-path: ...") when it cannot be examined.
    std::string exe_path(ox::Application app) const;
    // Appends one InstalledApp per record, ascending.
    void add_installed_apps(ox::RootAppInfo& info) const;

    bool base_installed() const { return base_installed_; }
    bool version_installed() const { return version_installed_; }
    bool wcb_installed() const { return wcb_installed_; }
    bool antispam_installed() const { return antispam_installed_; }
    bool web_console_installed() const { return web_console_installed_; }
    // Any of the four update data sets.
    bool any_update_data() const;

private:
    std::map<ox::Application, record_t> records_;
    bool base_installed_ = false;
    bool version_installed_ = false;
    bool wcb_installed_ = false;
    bool antispam_installed_ = false;
    bool web_console_installed_ = false;

    void check(ox::Application app, const std::string& path);
};
