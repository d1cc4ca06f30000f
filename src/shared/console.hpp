// Lines on standard output. A line that cannot be written is a failure, so
// that a full disk or a closed pipe never passes for a complete run. The
// streams' set-up differs by system (console_posix.cpp,
// console_windows.cpp); the rest is console.cpp.
#pragma once

#include <string>
#include <string_view>

namespace qoify {

// Every text below reaches the terminal with its control characters (C0,
// DEL and C1, the last as UTF-8 or as single bytes) written as \xNN: a file
// name cannot move the cursor, retitle the window or split a line.
// Everything else, UTF-8 included, is printed exactly as given.
[[nodiscard]] std::string escape_control_characters(std::string_view text);

// Prints and flushes one line; raises the I/O failure if it cannot
// be written. Standard output is never left holding text, so a log of it
// and of standard error reads in the order things happened.
void print_line(std::string_view line);

// Whether a line on standard output could not be written in this run: the
// failure it raised is then the console's, not the image's.
[[nodiscard]] bool standard_output_failed() noexcept;

// Prints a warning line on standard error ("qoify: warning: ...").
void print_warning(std::string_view warning);

// Prints a hint on standard error ("qoify: hint: ..."): what the user may
// have meant, or how to go on. Standard output never changes for it.
void print_hint(std::string_view hint);

// The command that converts every bitmap in a folder in this system's usual
// shell, for the hint that only the first argument is converted.
[[nodiscard]] std::string_view many_files_command() noexcept;

// The program's name as the usage line shows it, from the path it was
// started by: as typed on POSIX systems; on Windows, where that path is the
// executable's full one, its file name without ".exe".
[[nodiscard]] std::string usage_program_name(const std::string& started_as);

// Where this system's user finds the full reference: `man qoify`, or the
// manual's text beside qoify.exe.
[[nodiscard]] std::string_view manual_reference() noexcept;

// Prints the report of a failure on standard error: a blank line, then
// "qoify: <kind> error: <message>".
void print_failure_report(std::string_view kind, std::string_view message);

// Called first thing. On POSIX systems it makes sure descriptors 0, 1 and
// 2 are open, on the null device where they were closed, so that no file
// the program opens can take their place and receive console text; false
// if the null device cannot be opened, when the run cannot safely go on
// (nor say so). On Windows it makes the console show the program's UTF-8.
[[nodiscard]] bool prepare_standard_streams() noexcept;

} // namespace qoify
