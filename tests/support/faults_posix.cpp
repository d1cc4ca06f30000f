/*
 * Runs a test's program with a fault-injection library preloaded, by putting an env command in
 * front of it. The same command, asking only for a log, is tried once to learn whether preloading
 * works here.
 */
#include "support/faults_posix.hpp"

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/variants.hpp"

#include <cstdlib>
#include <filesystem>

namespace qoify::testing {

namespace {

// A path in the environment wins over the one compiled in, and an empty variable counts as unset.
// An empty result means there is no library.
std::string fault_library()
{
    if (const char* copy = std::getenv("QOIFY_TEST_FAULT_SHIM"); copy != nullptr && *copy != '\0') {
        return copy;
    }
#if defined(QOIFY_FAULT_SHIM)
    return QOIFY_FAULT_SHIM;
#else
    return {};
#endif
}

} // namespace

std::vector<std::string> with_faults(const std::string& faults, std::vector<std::string> then)
{
    // ASan (the sanitizer build) wants its runtime first; the library does
    // not interfere with it.
    std::vector<std::string> wrapper{"/usr/bin/env", "LD_PRELOAD=" + fault_library(),
                                     "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1",
                                     "QOIFY_FAULTS=" + faults};
    // The env command goes last, so its variables reach the program but not the wrapper in front
    // of it.
    then.insert(then.end(), wrapper.begin(), wrapper.end());
    return then;
}

std::string fault_injection_unavailable()
{
    if (fault_library().empty()) {
        return "no fault-injection library in this build (native Linux builds only)";
    }
    // Runs at most once per process, and later calls reuse the answer. The exit status is dropped
    // because the log's existence alone decides.
    static const bool effective = [] {
        const temporary_directory folder;
        const std::string log = (folder / "log").string();
        (void)run_process(qoify_binary(), {},
                          {.working_directory = folder.path(), .wrapper = with_faults("log=" + log)});
        return std::filesystem::exists(log);
    }();
    if (!effective) {
        return "the fault-injection library has no effect on this binary (a static build?)";
    }
    return {};
}

} // namespace qoify::testing
