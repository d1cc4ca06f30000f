// The real binary against hostile input and failing disks: a table of
// hostile headers (each converted one in memory bounded by the data rather
// than the header), and write faults that must leave an earlier output
// intact.
#include "support/bmp_builder.hpp"
#include "support/byte_compare.hpp"
#include "support/cli.hpp"
#include "support/hostile_bmps.hpp"
#include "support/images.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace qoify::testing {
// Names the case in test output instead of dumping its bytes.
void PrintTo(const hostile_bmp& bmp, std::ostream* out)
{
    *out << bmp.name;
}
} // namespace qoify::testing

namespace qoify {
namespace {

namespace fs = std::filesystem;
using testing::bytes;
using testing::hostile_outcome;

class HostileHeaders : public ::testing::TestWithParam<testing::hostile_bmp> {};

// Tells whether this test was compiled with the address sanitizer. GCC defines a macro for it,
// while Clang answers through __has_feature. That query sits in an #if of its own because a
// preprocessor without __has_feature could not parse it in a joint condition.
bool sanitized_build()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

// The peak memory of converting a one-pixel image: the runtime's own share,
// which matters where a sanitizer or wine runs the program.
std::uint64_t runtime_peak_kib()
{
    // Measured on the first call and kept, so later cases in the same process do not run the
    // program again.
    static const std::uint64_t peak = [] {
        const testing::temporary_directory folder;
        testing::write_file(folder / "tiny.bmp", testing::make_bmp({.width = 1, .height = 1}, bytes{1, 2, 3}));
        return testing::run_process(testing::qoify_binary(), {"tiny.bmp"}, {.working_directory = folder.path()})
            .peak_resident_kib;
    }();
    return peak;
}

// Headers may declare anything, so memory must follow the data, not the
// header: peak memory stays within twice the input and output sizes plus
// 16 MiB (plus the runtime's own under a sanitizer or wine).
void expect_memory_bounded_by_the_files(const testing::process_result& result, const fs::path& input,
                                        const fs::path& output)
{
    const bool runtime_overhead = sanitized_build() || testing::on_windows;
    // Worked out in bytes, then divided down to the KiB of the measured peak. An input of 54 bytes
    // and an output of 1 MiB allow (2 * 1048630 + 16777216) / 1024 = 18432 KiB. Both files must
    // exist, since file_size throws otherwise; the caller therefore checks only converted cases.
    const std::uint64_t bound_kib = (2 * (fs::file_size(input) + fs::file_size(output)) + 16 * 1024 * 1024) / 1024 +
                                    (runtime_overhead ? runtime_peak_kib() : 0);
    EXPECT_LE(result.peak_resident_kib, bound_kib);
}

std::string truncation_warning(const std::string& name, std::uint64_t missing)
{
    // Empty when nothing is missing, so the caller can join the warnings and compare the whole of
    // standard error, even when none is due.
    if (missing == 0) {
        return "";
    }
    const std::string count = missing == 1 ? "1 byte of pixel data is missing and was read as 0"
                                           : std::to_string(missing) + " bytes of pixel data are missing and were read as 0";
    return "qoify: warning: " + name + ": the file ends early; " + count + "\n";
}

std::string readers_warning(const std::string& name, const testing::hostile_bmp& bmp)
{
    // Widened before multiplying: 65536 x 65536 is 4294967296 pixels, which a 32-bit product would
    // turn into 0.
    return "qoify: warning: " + name + ": the image has " + std::to_string(std::uint64_t{bmp.width} * bmp.height) +
           " pixels; many QOI readers refuse images of more than 400 million pixels\n";
}

// Starts from the line and the folder entry that all outcomes share, lets the switch add what its
// outcome brings and check the status and standard error, and compares output lines and folder
// once at the end.
TEST_P(HostileHeaders, GetTheirDecidedOutcome)
{
    const testing::hostile_bmp& bmp = GetParam();
    const testing::temporary_directory folder;
    testing::write_file(folder / "in.bmp", bmp.file);
    const auto result = testing::run_process(testing::qoify_binary(), {"in.bmp"}, {.working_directory = folder.path()});

    std::vector<std::string> lines{"in.bmp : " + bmp.dimensions};
    std::set<std::string> entries{"in.bmp"};
    switch (bmp.outcome) {
    case hostile_outcome::converted:
        lines.insert(lines.end(), {"Saving as in.bmp.qoi", testing::elapsed_line});
        entries.insert("in.bmp.qoi");
        EXPECT_EQ(result.exit_status, 0);
        // The order matters because the text is compared whole: the truncation warning comes
        // before the one about other readers.
        EXPECT_EQ(result.standard_error, truncation_warning("in.bmp", bmp.missing_bytes) +
                                             (bmp.beyond_common_readers ? readers_warning("in.bmp", bmp) : ""));
        break;
    case hostile_outcome::refused:
        // Refusals are ordinary output lines: standard error stays empty although the exit status
        // is 1.
        lines.insert(lines.end(), bmp.refusals.begin(), bmp.refusals.end());
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.standard_error, "");
        break;
    case hostile_outcome::too_large:
        EXPECT_EQ(result.exit_status, 1);
        // No line is added here: the run must end after printing the dimensions, before it
        // announces an output.
        EXPECT_EQ(result.standard_error, testing::failure_report("memory", "Memory allocation failed"));
        break;
    }
    testing::expect_output_lines(result, lines);
    EXPECT_EQ(testing::folder_entries(folder.path()), entries) << "no temporary or unexpected file may be left";
    if (bmp.outcome == hostile_outcome::converted) {
        EXPECT_TRUE(testing::same_bytes(testing::read_file(folder / "in.bmp.qoi"), testing::expected_qoi_file(bmp)));
        expect_memory_bounded_by_the_files(result, folder / "in.bmp", folder / "in.bmp.qoi");
    }
}

// The case name becomes part of the test's name, so names in the table must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, HostileHeaders, ::testing::ValuesIn(testing::hostile_bmps()),
                         [](const ::testing::TestParamInfo<testing::hostile_bmp>& info) { return info.param.name; });

// --- Write faults -----------------------------------------------------------

const bytes old_output(300, 0x42);

bytes noise_bitmap()
{
    return testing::make_bmp({.width = 100, .height = 100},
                             testing::make_image(testing::image_class::noise, 100, 100, 3));
}

bool running_as_root()
{
#if defined(_WIN32)
    return false;
#else
    // The effective user is the one that decides whether root's exemptions apply.
    return ::geteuid() == 0;
#endif
}

// Runs qoify as the unprivileged user "nobody", since root ignores file
// permissions.
testing::process_result run_as_nobody(const fs::path& folder, const std::string& argument)
{
    // Only root can switch user this way, so callers check for that first. Clearing the
    // supplementary groups matters too: a group kept from root could still grant access that
    // nobody should lack.
    return testing::run_process(testing::qoify_binary(), {argument},
                                {.working_directory = folder,
                                 .wrapper = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"}});
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper function it
// would leave only the helper, and the test would carry on.
#define SKIP_UNLESS_UNPRIVILEGED_USER_AVAILABLE()                                                                  \
    if (!running_as_root() || !fs::exists("/usr/bin/setpriv")) {                                                   \
        GTEST_SKIP() << "needs root and setpriv (POSIX) to run as an unprivileged user";                          \
    }

TEST(WriteFaults, UnwritableFolderIsReportedAndTheOldOutputKept)
{
    SKIP_UNLESS_UNPRIVILEGED_USER_AVAILABLE();
    // Run without and with an earlier output: a failed run must neither create a file nor touch
    // the one already there.
    for (bool with_old_output : {false, true}) {
        const testing::temporary_directory folder;
        testing::write_file(folder / "in.bmp", noise_bitmap());
        if (with_old_output) {
            testing::write_file(folder / "in.bmp.qoi", old_output);
        }
        const auto before = testing::folder_entries(folder.path());
        // The folder (created by root, mode 755) is not writable by nobody.
        const auto result = run_as_nobody(folder.path(), "in.bmp");
        EXPECT_EQ(result.exit_status, 1);
        // The lines stop at the dimensions, as the output fails to open before it is announced.
        testing::expect_output_lines(result, {"in.bmp : 100 x 100 x 3"});
        EXPECT_EQ(result.standard_error,
                  testing::failure_report("file", "Cannot open file `in.bmp.qoi' in mode `wb' (Permission denied)"));
        EXPECT_EQ(testing::folder_entries(folder.path()), before);
        if (with_old_output) {
            EXPECT_EQ(testing::read_file(folder / "in.bmp.qoi"), old_output);
        }
    }
}

TEST(WriteFaults, UnreadableInputCannotBeOpened)
{
    SKIP_UNLESS_UNPRIVILEGED_USER_AVAILABLE();
    const testing::temporary_directory folder;
    testing::write_file(folder / "secret.bmp", noise_bitmap());
    // Mode 600 with root as the owner leaves nobody no access to the file, so opening it is what
    // fails.
    fs::permissions(folder / "secret.bmp", fs::perms::owner_read | fs::perms::owner_write);
    const auto result = run_as_nobody(folder.path(), "secret.bmp");
    EXPECT_EQ(result.exit_status, 1);
    testing::expect_output_lines(result, {"Exception caught opening input file!"});
    EXPECT_EQ(result.standard_error, "");
    EXPECT_EQ(testing::folder_entries(folder.path()), std::set<std::string>{"secret.bmp"});
}

// A tiny tmpfs in a private mount namespace fills up while the output is
// written.
TEST(WriteFaults, FullDiskIsReportedAndTheOldOutputKept)
{
    if (!running_as_root() || !fs::exists("/usr/bin/unshare")) {
        GTEST_SKIP() << "needs root and unshare (Linux) to mount a small file system";
    }
    const testing::temporary_directory stage;
    // The mount point lies inside the stage, and the script writes its results one level up, in
    // the stage itself. The small disk has no room to spare for them, and it can no longer be
    // reached once the shell has ended.
    fs::create_directory(stage / "disk");
    testing::write_file(stage / "noise.bmp", noise_bitmap());
    testing::write_file(stage / "noise.bmp.qoi", old_output);
    // The bitmap takes 54 + 30000 bytes and the old output 300, which leaves less than 35182 of
    // the 65536 bytes. Noise compresses badly, at up to 4 bytes a pixel or about 40000 in all, so
    // the new output runs out of room. Exit codes 100 and 101 mark a failed setup, while qoify's
    // own status goes into a file.
    const std::string script =
        "mount -t tmpfs -o size=64k qoify-full disk || exit 100\n"
        "cp noise.bmp noise.bmp.qoi disk/ && cd disk || exit 101\n"
        "'" + testing::qoify_binary() + "' noise.bmp > ../out 2> ../err\n"
        "echo $? > ../status\n"
        "ls -A > ../listing\n"
        "cp noise.bmp.qoi ../kept.qoi\n";
    // With -m the mount is seen only by this shell and its children and goes away with them, so
    // there is nothing to unmount.
    const auto shell = testing::run_process("/usr/bin/unshare", {"-m", "/bin/sh", "-c", script},
                                            {.working_directory = stage.path()});
    // Without a status file the script never got as far as running qoify, for instance because
    // unshare itself was refused.
    if (shell.exit_status == 100 || shell.exit_status == 101 || !fs::exists(stage / "status")) {
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << shell.standard_error;
    }
    const auto text = [&](const char* name) {
        const bytes data = testing::read_file(stage / name);
        return std::string(data.begin(), data.end());
    };
    EXPECT_EQ(text("status"), "1\n");
    // The output was opened and announced before the disk filled up, but no elapsed time follows.
    testing::expect_output_lines(text("out"), {"noise.bmp : 100 x 100 x 3", "Saving as noise.bmp.qoi"}, 0);
    const std::string error = text("err");
    // Buffered data may meet the full disk during a write or only when the file is closed, so
    // either report is accepted.
    EXPECT_TRUE(testing::matches(error, "\nqoify: file error: Wrote * instead of * objects of type ubyte to file "
                                        "`noise.bmp.qoi' (No space left on device)\n") ||
                testing::matches(error, "\nqoify: file error: Could not close file `noise.bmp.qoi' (No space left on device)\n"))
        << error;
    // The -A option also lists names that begin with a dot, so a hidden temporary left behind
    // would show up here.
    EXPECT_EQ(text("listing"), "noise.bmp\nnoise.bmp.qoi\n");
    // Compares the copy that the script took from the small disk after the run, not the original
    // in the stage.
    EXPECT_EQ(testing::read_file(stage / "kept.qoi"), old_output);
}

TEST(WriteFaults, UnwritableStandardOutputFailsTheRun)
{
    if (testing::on_windows || !fs::exists("/dev/full")) {
        GTEST_SKIP() << "needs /dev/full (POSIX)";
    }
    const testing::temporary_directory folder;
    testing::write_file(folder / "in.bmp", noise_bitmap());
    // Every write to /dev/full fails with "No space left on device". Buffered text meets that
    // error only when it is flushed, so the program has to check the flush; otherwise lost output
    // would pass for success.
    const auto result = testing::run_process(testing::qoify_binary(), {"in.bmp"},
                                             {.working_directory = folder.path(), .standard_output_path = "/dev/full"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_error, "Failed to flush stdout: No space left on device\n");
}

} // namespace
} // namespace qoify
