// A PAM module for the authentication tests: it takes two seconds over the
// user "slow" and lets the rest of the stack decide. It sleeps in the calling
// thread rather than running a program: a fork from the daemon's PAM thread
// under the sanitizers can leave the child spinning on an allocator lock that
// another thread held at the fork.

#include <security/pam_modules.h>

#include <chrono>
#include <cstring>
#include <thread>

extern "C" {

PAM_EXTERN int pam_sm_authenticate(pam_handle_t* handle, int, int, const char**)
{
    const char* user = nullptr;
    if (pam_get_user(handle, &user, nullptr) == PAM_SUCCESS && user && std::strcmp(user, "slow") == 0)
        std::this_thread::sleep_for(std::chrono::seconds(2));
    return PAM_IGNORE;
}

PAM_EXTERN int pam_sm_setcred(pam_handle_t*, int, int, const char**)
{
    return PAM_IGNORE;
}

}
