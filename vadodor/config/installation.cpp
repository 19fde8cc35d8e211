/*
 * Records which components are installed, judged from the executable paths in a configuration
 * bundle, and which update data files and web console exist. build resets the object, then for
 * each application in checked_apps reads its exe_path through protobuf reflection and stats that
 * path. An entry in records_ means the component is installed. Each record holds the file's
 * identity, the link's identity for a symbolic link, and a time taken from the change times.
 * changed_apps compares these against a newer build, and add_installed_apps reports them into a
 * RootAppInfo message.
 */
#include "vadodor/config/installation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/system/system_error.hpp>

#include "cf_config_bundle.pb.h"
#include "common/error.h"
#include "common/log.h"
#include "root_appinfo.pb.h"
#include "vadodor/config/bundle_fields.h"
#include "vadodor/config/config_set.h"

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

namespace {

// The order in which components are checked; the daemon keeps its own record.
constexpr ox::Application checked_apps[] = {
    ox::APP_SCAN_ENGINE, ox::APP_FILE_CHECK, ox::APP_UPDATE,       ox::APP_HQAGENT,
    ox::APP_NET_CHECK,   ox::APP_HTTPD,      ox::APP_SNMPD,        ox::APP_SMB_WARDEN,
    ox::APP_GATED,       ox::APP_MAILD,      ox::APP_CLAMD,        ox::APP_CLOUDD,
    ox::APP_VPND,        ox::APP_LOOKUPD,    ox::APP_ANTISPAM,     ox::APP_ICAPD,
    ox::APP_MESHD,       ox::APP_LOTUS,      ox::APP_MAC_GUI,      ox::APP_MAC_WARDEN,
    ox::APP_MAC_FIREWALL, ox::APP_LINUX_GUI, ox::APP_LINUX_WARDEN, ox::APP_LINUX_NSS,
    ox::APP_LINUX_FIREWALL,
};

// The configured executable of a component; "" when it has none.
std::string configured_exe(const cf::ConfigBundle& bundle, ox::Application app)
{
    // A null field means the bundle holds no sub-message for this application, so it is treated as
    // having no executable.
    const FieldDescriptor* field = cf_bundle_field(app);
    if (!field)
        return {};
    const Message& config = bundle.GetReflection()->GetMessage(bundle, field);
    // The field is looked up by name at run time, so a component message without an exe_path field
    // counts as not installed.
    const FieldDescriptor* exe = config.GetDescriptor()->FindFieldByName("exe_path");
    return exe ? config.GetReflection()->GetString(config, exe) : std::string();
}

bool exists(const std::string& path)
{
    // F_OK tests only that the path resolves, not any permission; an empty path is rejected before
    // the call.
    return !path.empty() && ::access(path.c_str(), F_OK) == 0;
}

// The errno value is wrapped in a filesystem_error so that check's catch can tell ENOENT from
// other failures.
boost::filesystem::filesystem_error stat_error(const char* call, const std::string& path, int error)
{
    return boost::filesystem::filesystem_error(
        call, path, boost::system::error_code(error, boost::system::system_category()));
}

} // namespace

void cf_installation_t::build(const cf::ConfigBundle& bundle)
{
    *this = cf_installation_t();
    for (ox::Application app : checked_apps)
        check(app, configured_exe(bundle, app));
    const ox::UpdateConfig& update = bundle.update();
    base_installed_ = exists(update.base_vls_path()) || exists(update.base_custom_vls_path());
    version_installed_ = exists(update.version_vls_path());
    wcb_installed_ = exists(update.wcb_vls_path()) || exists(update.wcb_custom_vls_path());
    antispam_installed_ =
        exists(update.antispam_vls_path()) || exists(update.antispam_custom_vls_path());
    // An empty root would look for "js" in the working directory.
    const std::string& web_console_root = bundle.httpd().web_console_root();
    web_console_installed_ = !web_console_root.empty()
        && exists((boost::filesystem::path(web_console_root) / "js").string());
}

void cf_installation_t::check(ox::Application app, const std::string& path)
{
    if (path.empty())
        return;
    try {
        struct stat st {};
        // lstat looks at a symbolic link itself, so the link's own identity and change time can be
        // kept as well.
        if (::lstat(path.c_str(), &st) != 0)
            throw stat_error("lstat", path, errno);
        record_t record;
        record.exe_path = path;
        record.install_time = st.st_ctim.tv_sec;
        if (S_ISLNK(st.st_mode)) {
            record.link_id.assign(st);
            if (::stat(path.c_str(), &st) != 0)
                throw stat_error("stat", path, errno);
            // For a link, the install time is the later of the link's and the target's change
            // times: a link made at 100 that points to a binary replaced at 250 gives 250.
            record.install_time = std::max<std::int64_t>(record.install_time, st.st_ctim.tv_sec);
        }
        // By this point st describes the target for a link, or the file itself otherwise, so
        // file_id is always the real file's identity.
        record.file_id.assign(st);
        records_.insert_or_assign(app, std::move(record));
    } catch (const boost::filesystem::filesystem_error& error) {
        // A missing executable is how a component is normally not installed, so ENOENT is not
        // logged; in every failure case no record is added.
        if (error.code().value() != ENOENT && cf_log_t::level_ <= cf_log_t::Warning)
            cf_log(cf_log_t::Warning, std::string("Check installation: ") + error.what());
    }
}

bool cf_installation_t::is_installed(ox::Application app) const
{
    return records_.contains(app);
}

std::vector<ox::Application> cf_installation_t::installed_apps() const
{
    std::vector<ox::Application> apps;
    for (const auto& [app, record] : records_)
        apps.push_back(app);
    return apps;
}

std::vector<std::string> cf_installation_t::installed_paths() const
{
    std::vector<std::string> paths;
    for (const auto& [app, record] : records_)
        paths.push_back(record.exe_path);
    return paths;
}

// Only applications recorded here are checked, so one that appears only in newer is not reported.
// A component counts as changed when it is missing from newer or its link or file identity
// differs.
std::vector<ox::Application> cf_installation_t::changed_apps(const cf_installation_t& newer) const
{
    std::vector<ox::Application> changed;
    for (const auto& [app, record] : records_) {
        const auto found = newer.records_.find(app);
        if (found == newer.records_.end() || found->second.link_id != record.link_id
            || found->second.file_id != record.file_id)
            changed.push_back(app);
    }
    return changed;
}

std::string cf_installation_t::exe_path(ox::Application app) const
{
    const auto found = records_.find(app);
    if (found == records_.end())
        throw boost::system::system_error(cf_make_error_code(ox::EC_NOT_INSTALLED));
    const std::string& path = found->second.exe_path;
    struct stat st {};
    // The path is stat'ed again at request time, following links, because the file may have gone
    // since build.
    if (::stat(path.c_str(), &st) != 0) {
        auto error = stat_error("stat", path, errno);
        if (cf_log_t::level_ <= cf_log_t::Warning)
            cf_log(cf_log_t::Warning, std::string("Verify exe-path: ") + error.what());
        throw error;
    }
    return path;
}

void cf_installation_t::add_installed_apps(ox::RootAppInfo& info) const
{
    for (const auto& [app, record] : records_) {
        ox::InstalledApp* installed = info.add_installed_app();
        installed->set_app(app);
        installed->set_exe_path(record.exe_path);
        // install_time is a signed count of seconds, cast to the message's unsigned field.
        installed->set_install_time(static_cast<std::uint64_t>(record.install_time));
        installed->set_ini_section(cf_ini_section_for_app(app));
    }
}

bool cf_installation_t::any_update_data() const
{
    // True when at least one kind of update data file was found by build.
    return base_installed_ || version_installed_ || wcb_installed_ || antispam_installed_;
}
