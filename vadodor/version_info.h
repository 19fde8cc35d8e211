#pragma once

namespace ox {
class UpdateConfig;
class VersionInfo;
} // namespace ox

// Reads "version.ini" of the Update section's version directory into `info`:
// the release it names (Unix.CurrentVersion), its news page (Unix.NewsUrl) and
// whether that release is newer, by major and minor number, than the daemon's
// own. Returns false, with `info` cleared and a Debug line "Cannot get version
// info: ...", on any failure.
bool cf_read_version_info(ox::VersionInfo& info, const ox::UpdateConfig& update);
