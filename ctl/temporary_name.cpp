#include "ctl/temporary_name.h"

#include <cerrno>
#include <random>

namespace {

std::string random_name()
{
    static const char digits[] = "0123456789abcdef";
    std::random_device device;
    std::string name = "%%%%-%%%%-%%%%-%%%%";
    for (char& c : name)
        if (c == '%')
            c = digits[device() % 16];
    return name;
}

} // namespace

bool oc_claim_temporary_name(std::string& name, const std::function<bool(const std::string& name)>& claim)
{
    for (int attempt = 0;; ++attempt) {
        name = random_name();
        if (claim(name))
            return true;
        if (errno != EEXIST || attempt == 16)
            return false;
    }
}
