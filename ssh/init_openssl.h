#pragma once

namespace ox::ssh::util {

// Makes every cipher and digest of OpenSSL available, without reading
// OpenSSL's configuration file, on the first call of the process; traces
// "OpenSSL initialized" (common layer, level 2). Later calls do nothing.
void init_openssl();

} // namespace ox::ssh::util
