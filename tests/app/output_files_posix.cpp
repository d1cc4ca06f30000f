/*
 * Sets up the folder in which a test runs the converter and reads back what the run left: owners,
 * modes, text, extended attributes and converted bytes. The stage writes its files first and gives
 * them and the folder their owners and modes afterwards. Failed system calls show up as failed
 * expectations, an empty value or false, except when the stage reopens its folder.
 */
#include "app/output_files_posix.hpp"

#include "support/byte_compare.hpp"
#include "support/expected_output.hpp"
#include "support/faults_posix.hpp"
#include "support/sample_image.hpp"

#include <sys/xattr.h>
#include <unistd.h>

namespace qoify::testing {

namespace fs = std::filesystem;

void OutputFileFaults::SetUp()
{
    OutputFile::SetUp();
    // A skip in the base set-up returns from that function alone, so it has to be asked for here.
    if (IsSkipped()) {
        return;
    }
    if (const std::string reason = fault_injection_unavailable(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
}

output_stage::output_stage(const stage_setup& setup)
{
    write_file(folder_ / "in.bmp", sample_bitmap());
    if (setup.output_mode) {
        write_file(output(), earlier_output());
        EXPECT_EQ(::chown(output().c_str(), setup.output_owner, setup.output_group), 0);
        // After chown, which can clear the set-user-ID and set-group-ID bits.
        EXPECT_EQ(::chmod(output().c_str(), *setup.output_mode), 0);
    }
    EXPECT_EQ(::chown(folder().c_str(), setup.folder_owner, setup.folder_owner), 0);
    EXPECT_EQ(::chmod(folder().c_str(), setup.folder_mode), 0);
}

output_stage::~output_stage()
{
    (void)::chmod(folder().c_str(), 0755);
}

std::vector<std::string> as_user_with_umask(uid_t user, const char* mask)
{
    // The shell takes the first word after the script as $0, so the program must follow this
    // wrapper directly; exec then runs it with its arguments unsplit.
    return {"/usr/bin/setpriv",
            "--reuid=" + std::to_string(user),
            "--regid=" + std::to_string(user),
            "--clear-groups",
            "/bin/sh",
            "-c",
            std::string("umask ") + mask + " && exec \"$0\" \"$@\""};
}

std::string root_needed()
{
    return unprivileged_user_unavailable();
}

struct stat status_of(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

mode_t mode_of(const fs::path& path)
{
    return status_of(path).st_mode & 07777;
}

std::string text_of(const fs::path& path)
{
    const bytes data = fs::exists(path) ? read_file(path) : bytes{};
    return std::string(data.begin(), data.end());
}

void expect_converted(const process_result& result, const fs::path& output)
{
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_TRUE(same_bytes(read_file(output), sample_qoi()));
}

bytes acl_xattr(std::initializer_list<std::pair<std::uint16_t, std::uint16_t>> entries,
                std::uint32_t named_id)
{
    bytes acl{2, 0, 0, 0};
    for (const auto& [tag, permissions] : entries) {
        const std::uint32_t id = tag == 2 || tag == 8 ? named_id : 0xFFFFFFFF;
        // Each entry is 8 bytes, low byte first: tag 2 with permissions 6 for id 1234 gives 02 00
        // 06 00 D2 04 00 00.
        for (const std::uint32_t value : {std::uint32_t{tag} | std::uint32_t{permissions} << 16, id}) {
            for (int shift = 0; shift < 32; shift += 8) {
                acl.push_back(static_cast<std::uint8_t>(value >> shift));
            }
        }
    }
    return acl;
}

bytes xattr_of(const fs::path& path, const char* name)
{
    // A value over 256 bytes makes the call fail and reads as absent.
    std::uint8_t value[256] = {};
    const ssize_t size = ::lgetxattr(path.c_str(), name, value, sizeof value);
    return size > 0 ? bytes(value, value + size) : bytes{};
}

bool set_xattr(const fs::path& path, const char* name, const bytes& value)
{
    return ::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

} // namespace qoify::testing
