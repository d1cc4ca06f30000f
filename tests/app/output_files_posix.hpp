// What the tests of the output file share on POSIX systems (what appears at
// the output's name and when: test_output_appearance_posix.cpp; who may
// read it: test_output_access_posix.cpp): the test classes that run both
// builds, the stage a run starts from, and ways to read what it left.
#pragma once

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/users_posix.hpp"
#include "support/variants.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace qoify::testing {

inline constexpr uid_t nobody = unprivileged_id;
inline constexpr uid_t another_user = 1234; // no account needed: only an owner

inline const std::set<std::string> input_and_output{"in.bmp", "in.bmp.qoi"};

// Runs the shipped binary and the named-temporary fallback; most runs
// differ only in the wrapper (a user switch, injected faults).
class OutputFile : public VariantTest {
protected:
    using VariantTest::run;
    [[nodiscard]] process_result run(const std::filesystem::path& folder, std::vector<std::string> wrapper,
                                     const std::string& input = "in.bmp") const
    {
        return VariantTest::run(folder, {.wrapper = std::move(wrapper)}, input);
    }
};

// The same, with faults injected into the calls the output makes (skipped
// where the fault library cannot be loaded).
class OutputFileFaults : public OutputFile {
protected:
    void SetUp() override;
};

// Where a run starts: a folder holding the sample as in.bmp and, if asked,
// an earlier output at in.bmp.qoi; owners and modes as given (the folder's
// last, so that the rest can still be made). Its folder is opened to its
// owner again at the end, so that it can be removed.
struct stage_setup {
    std::optional<mode_t> output_mode = std::nullopt; // no earlier output without one
    uid_t output_owner = 0;
    gid_t output_group = 0;
    uid_t folder_owner = 0;
    mode_t folder_mode = 0755;
};

class output_stage {
public:
    explicit output_stage(const stage_setup& setup = {});
    ~output_stage();
    output_stage(const output_stage&) = delete;
    output_stage& operator=(const output_stage&) = delete;

    [[nodiscard]] const std::filesystem::path& folder() const noexcept { return folder_.path(); }
    [[nodiscard]] std::filesystem::path output() const { return folder_ / "in.bmp.qoi"; }

private:
    temporary_directory folder_;
};

// A wrapper that runs the program as `user` (group the same number), with
// the umask given, through a shell.
[[nodiscard]] std::vector<std::string> as_user_with_umask(uid_t user, const char* mask);

// Why the tests that switch to other users cannot run here (they need root,
// setpriv, and binaries other users can start), or empty.
[[nodiscard]] std::string root_needed();

[[nodiscard]] struct stat status_of(const std::filesystem::path& path);
[[nodiscard]] mode_t mode_of(const std::filesystem::path& path);
[[nodiscard]] std::string text_of(const std::filesystem::path& path);

// The run succeeded and `output` holds the sample's QOI file.
void expect_converted(const process_result& result, const std::filesystem::path& output);

// The extended-attribute form of an ACL from (tag, permissions) pairs; the
// named user's and group's id is `named_id`.
[[nodiscard]] bytes acl_xattr(std::initializer_list<std::pair<std::uint16_t, std::uint16_t>> entries,
                              std::uint32_t named_id);

// An extended attribute's value, or nothing.
[[nodiscard]] bytes xattr_of(const std::filesystem::path& path, const char* name);

// Sets an extended attribute; false where the file system has none.
[[nodiscard]] bool set_xattr(const std::filesystem::path& path, const char* name, const bytes& value);

} // namespace qoify::testing
