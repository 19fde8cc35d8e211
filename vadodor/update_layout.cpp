/*
 * Maps the Root and Update settings onto categories of product files and lists those files. Ten
 * path settings feed the two rule tables of classify: single files match by equality, product
 * directories by containment through cf_path_inside. backup_name and location_of both switch on
 * what classify returns. product_paths walks what directories() and single_files() report, and
 * product_files adds a SHA-256 digest for each path it finds.
 */
#include "vadodor/update_layout.h"

#include <algorithm>

#include <boost/filesystem/operations.hpp>

#include "common/error.h"
#include "common/log.h"
#include "root_config.pb.h"
#include "update_config.pb.h"
#include "vadodor/quoted_path.h"
#include "vadodor/update_files.h"

namespace fs = boost::filesystem;

// Whole elements are compared: /a/b is inside /a, /a is not inside itself, and /ab is not inside
// /a. An empty directory contains nothing, so an unset setting matches no path.
bool cf_path_inside(const fs::path& path, const fs::path& directory)
{
    if (directory.empty())
        return false;
    auto [end_of_directory, in_path] = std::mismatch(directory.begin(), directory.end(), path.begin(), path.end());
    return end_of_directory == directory.end() && in_path != path.end();
}

// antispam_dir_ is the parent of the antispam VLS path and is initialised from antispam_vls_,
// which is declared before it. An unset VLS path leaves the directory empty and so without a rule.
cf_update_layout_t::cf_update_layout_t(const ox::RootConfig& root, const ox::UpdateConfig& update)
    : virus_base_dir_(root.virus_base_dir()),
      base_vls_(update.base_vls_path()),
      core_engine_(root.core_engine_path()),
      wcb_dir_(root.wcb_dir()),
      wcb_vls_(update.wcb_vls_path()),
      version_dir_(root.version_dir()),
      version_vls_(update.version_vls_path()),
      antispam_vls_(update.antispam_vls_path()),
      antispam_core_(root.antispam_core_path()),
      antispam_dir_(antispam_vls_.parent_path()),
      backup_dir_(update.backup_dir()),
      max_backups_(update.max_backups()),
      update_dir_(update.update_dir())
{
}

cf::Category cf_update_layout_t::classify(const path_t& path) const
{
    // The equality rules come first, so a single file that lies in a product directory keeps its
    // own category. Empty settings are skipped, so an empty path matches nothing.
    const std::pair<const path_t*, cf::Category> equal_rules[] = {
        {&base_vls_, cf::BASE_VLS},         {&core_engine_, cf::CORE_ENGINE},
        {&wcb_vls_, cf::WCB_VLS},           {&version_vls_, cf::VERSION_VLS},
        {&antispam_vls_, cf::ANTISPAM_VLS}, {&antispam_core_, cf::ANTISPAM_CORE},
    };
    for (const auto& [file, category] : equal_rules)
        if (!file->empty() && path == *file)
            return category;
    const std::pair<const path_t*, cf::Category> inside_rules[] = {
        {&wcb_dir_, cf::WCB},
        {&virus_base_dir_, cf::BASE},
        {&version_dir_, cf::VERSION},
        {&antispam_dir_, cf::ANTISPAM},
    };
    // When settings nest, the first containing directory in this order wins.
    for (const auto& [directory, category] : inside_rules)
        if (cf_path_inside(path, *directory))
            return category;
    return cf::UNKNOWN;
}

std::string cf_update_layout_t::backup_name(const path_t& path) const
{
    const std::string file_name = path.filename().string();
    // Files from product directories keep only their file name under the category's folder, so
    // their depth is lost. Single files get fixed names, and UNKNOWN gets an empty name.
    switch (classify(path)) {
    case cf::BASE: return "base/" + file_name;
    case cf::BASE_VLS: return "base/update.vls";
    case cf::CORE_ENGINE: return "orvex32.dll";
    case cf::WCB: return "wcb/" + file_name;
    case cf::WCB_VLS: return "wcb/update.vls";
    case cf::VERSION: return "version/" + file_name;
    case cf::VERSION_VLS: return "version/update.vls";
    case cf::ANTISPAM_VLS: return "antispam/update.vls";
    case cf::ANTISPAM_CORE: return "vaderetro.so";
    case cf::ANTISPAM: return "antispam/" + file_name;
    default: return {};
    }
}

cf_update_layout_t::path_t cf_update_layout_t::location_of(const path_t& path) const
{
    switch (classify(path)) {
    case cf::UNKNOWN: return {};
    case cf::BASE: return virus_base_dir_;
    case cf::WCB: return wcb_dir_;
    case cf::VERSION: return version_dir_;
    case cf::ANTISPAM: return antispam_dir_;
    // For the equality categories the location is the path itself, which reaches_through_link then
    // checks alone.
    default: return path;
    }
}

std::vector<cf_update_layout_t::path_t> cf_update_layout_t::directories() const
{
    std::vector<path_t> found;
    // Unset settings are left out, so callers never walk an empty path.
    for (const path_t* directory : {&virus_base_dir_, &wcb_dir_, &version_dir_, &antispam_dir_})
        if (!directory->empty())
            found.push_back(*directory);
    return found;
}

std::vector<cf_update_layout_t::path_t> cf_update_layout_t::single_files() const
{
    std::vector<path_t> found;
    for (const path_t* file : {&base_vls_, &core_engine_, &wcb_vls_, &version_vls_, &antispam_vls_, &antispam_core_})
        if (!file->empty())
            found.push_back(*file);
    return found;
}

std::set<cf_update_layout_t::path_t> cf_update_layout_t::product_paths(const std::string& who) const
{
    std::set<path_t> files, skipped;
    auto add_file = [&](const path_t& file) {
        // symlink_status does not follow links, so a link is skipped even when it points to a
        // regular file.
        const fs::file_type type = fs::symlink_status(file).type();
        if (type == fs::regular_file)
            files.insert(file);
        else if (type != fs::file_not_found && skipped.insert(file).second && cf_log_t::level_ <= cf_log_t::Warning)
            cf_log(cf_log_t::Warning, who + ": skipped " + cf_quoted_path(file.string()) + ": " +
                                          cf_error_text(ox::EC_NOT_A_REGULAR_FILE));
    };
    for (const path_t& directory : directories())
        if (fs::exists(directory))
            for (const fs::directory_entry& entry : fs::directory_iterator(directory))
                add_file(entry.path());
    for (const path_t& file : single_files())
        add_file(file);
    return files;
}

cf_update_layout_t::digests_t cf_update_layout_t::product_files(const std::string& who) const
{
    digests_t files;
    for (const path_t& file : product_paths(who))
        files.emplace(file, cf_sha256_of_file(file));
    return files;
}
