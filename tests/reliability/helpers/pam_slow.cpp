// A PAM module for the authentication tests: it takes two seconds over the
// user "slow", and 0.4 s over the user "drag", whose start it marks with a
// line in the file of its argument "mark=<path>"; the rest of the stack
// decides. It works in the calling thread rather than running a program: a
// fork from the daemon's PAM thread under the sanitizers can leave the child
// spinning on an allocator lock that another thread held at the fork.

#include <security/pam_modules.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string_view>
#include <thread>

namespace {

void mark(int argc, const char** argv)
{
    constexpr std::string_view key = "mark=";
    for (int i = 0; i < argc; ++i)
        if (std::string_view(argv[i]).starts_with(key))
            std::ofstream(argv[i] + key.size(), std::ios::app) << "\n";
}

}  // namespace

extern "C" {

PAM_EXTERN int pam_sm_authenticate(pam_handle_t* handle, int, int argc, const char** argv)
{
    const char* user = nullptr;
    if (pam_get_user(handle, &user, nullptr) != PAM_SUCCESS || !user)
        return PAM_IGNORE;
    if (std::strcmp(user, "slow") == 0) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
    } else if (std::strcmp(user, "drag") == 0) {
        mark(argc, argv);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    return PAM_IGNORE;
}

PAM_EXTERN int pam_sm_setcred(pam_handle_t*, int, int, const char**)
{
    return PAM_IGNORE;
}

}
