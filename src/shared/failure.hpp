// The one failure type of the program: a kind and a message. Failures travel
// up to run_program() (the driver's top), which turns them into the report
// on standard error and exit status 1; nothing below it catches them except
// the driver's open of the input file.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace qoify {

enum class failure_kind { file, memory, index };

// "file", "memory" or "index": the word the report uses for the kind.
[[nodiscard]] std::string_view failure_kind_name(failure_kind kind) noexcept;

class failure : public std::runtime_error {
public:
    // `hint`, where not empty, says what the user can do about it; the
    // driver prints it after the report.
    failure(failure_kind kind, const std::string& message, std::string hint = {});
    [[nodiscard]] failure_kind kind() const noexcept { return kind_; }
    [[nodiscard]] const std::string& hint() const noexcept { return hint_; }

private:
    failure_kind kind_;
    std::string hint_;
};

// The system's text for an error number, e.g. "No such file or directory".
[[nodiscard]] std::string system_error_text(int error_number);

// A failed system call: message + " (" + system text + ")".
[[noreturn]] void raise_file_failure(const std::string& message, int error_number);

[[noreturn]] void raise_file_failure(const std::string& message, const std::error_code& error);

// A failed read, seek or console line: operations with no message of their
// own, reported as "Enforcement failed (" + system text + ")".
[[noreturn]] void raise_io_failure(int error_number);

[[noreturn]] void raise_allocation_failure();

[[noreturn]] void raise_index_failure(std::uint64_t index, std::uint64_t length);

} // namespace qoify
