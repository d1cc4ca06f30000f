#include "support/users_posix.hpp"

#include "support/process.hpp"
#include "support/variants.hpp"

#include <filesystem>

#include <unistd.h>

namespace qoify::testing {

std::string unprivileged_user_unavailable()
{
    if (::geteuid() != 0 || !std::filesystem::exists("/usr/bin/setpriv")) {
        return "needs root and setpriv to run as the unprivileged user nobody";
    }
    // A checkout in a folder that nobody may enter (under /root, say) holds
    // binaries that user cannot start: say so instead of failing. Started
    // through a shell: setpriv itself may still start it with root's
    // capabilities, which a shell or program started as the user has not.
    static const bool reachable = [] {
        std::vector<std::string> through_a_shell = as_unprivileged_user();
        through_a_shell.insert(through_a_shell.end(), {"/bin/sh", "-c", "exec \"$0\""});
        for (const qoify_variant& variant : qoify_variants()) {
            if (run_process(variant.binary, {}, {.working_directory = "/", .wrapper = through_a_shell})
                    .exit_status != 0) {
                return false;
            }
        }
        return true;
    }();
    if (!reachable) {
        return "the unprivileged user nobody cannot start the binaries under test (a folder on their path is "
               "closed to it, such as /root); to run these tests, clone qoify outside such a folder (under "
               "/tmp or /srv, say), or point QOIFY_TEST_BINARY and QOIFY_TEST_NAMED_TEMPORARY_BINARY at "
               "copies it can reach; as a user other than root they do not apply";
    }
    return {};
}

std::string private_mounts_unavailable()
{
    if (::geteuid() != 0 || !std::filesystem::exists("/usr/bin/unshare")) {
        return "needs root and unshare (Linux) to mount file systems of its own";
    }
    static const std::string refusal = [] {
        const process_result probe =
            run_process("/usr/bin/unshare", {"-m", "/bin/true"}, {.working_directory = "/"});
        return probe.exit_status == 0 ? std::string()
                                      : "cannot make a private mount namespace here: " + probe.standard_error;
    }();
    return refusal;
}

std::vector<std::string> as_unprivileged_user()
{
    return {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
}

} // namespace qoify::testing
