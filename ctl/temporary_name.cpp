/*
 * Builds hidden names for temporary files beside a file from its name, a fixed marker and six
 * random characters. It then retries a caller's claim on fresh names for as long as the claim
 * reports the name as taken.
 */
#include "ctl/temporary_name.h"

#include <cerrno>
#include <climits>
#include <random>
#include <string_view>

namespace {

std::string temporary_name(const std::string& name)
{
    static constexpr std::string_view characters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    static constexpr std::string_view form = ".orvex-cure.";
    std::random_device device;
    std::string random(6, '0');
    for (char& c : random)
        c = characters[device() % characters.size()];
    // Within a file name's length, however long the name it stands for.
    const std::size_t room = NAME_MAX - 1 - form.size() - random.size();
    return "." + name.substr(0, room) + std::string(form) + random;
}

} // namespace

bool oc_claim_temporary_name(const std::string& name, std::string& temporary,
                             const std::function<bool(const std::string& name)>& claim)
{
    for (int attempt = 0;; ++attempt) {
        temporary = temporary_name(name);
        if (claim(temporary))
            return true;
        // Attempts run from 0 to 16, so a name already in use ends the loop after 17 claims; any
        // other errno ends it after the first failing claim.
        if (errno != EEXIST || attempt == 16)
            return false;
    }
}
