#include "shared/console.hpp"

#include "shared/failure.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace qoify {

namespace {

void append_escaped(std::string& out, unsigned char byte)
{
    constexpr char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 15];
}

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t utf8_sequence_length(std::string_view text) noexcept
{
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (lead >= 0xF5 || length == 0 || text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

bool output_failed = false;

} // namespace

std::string escape_control_characters(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text[0]);
        const std::size_t sequence = byte >= 0x80 ? utf8_sequence_length(text) : 1;
        const std::size_t length = std::max<std::size_t>(sequence, 1); // an invalid byte stands alone
        // C1 controls: U+0080..U+009F (C2 80..C2 9F), or a lone byte 80..9F.
        const bool c1 = (sequence == 2 && byte == 0xC2 && static_cast<unsigned char>(text[1]) <= 0x9F) ||
                        (sequence == 0 && byte <= 0x9F);
        if (byte < 0x20 || byte == 0x7F || c1) {
            for (const char escaped : text.substr(0, length)) {
                append_escaped(out, static_cast<unsigned char>(escaped));
            }
        } else {
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out;
}

// Each line is flushed as it is printed, so that a log or a pipe shows
// progress as it happens, so that standard output never holds text when
// something goes to standard error, and so that a console that cannot be
// written fails the run before the output is replaced: nothing is left
// for a flush at the end of the run to find.
void print_line(std::string_view text)
{
    const std::string line = escape_control_characters(text);
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fputc('\n', stdout) == EOF ||
        std::fflush(stdout) != 0) {
        output_failed = true;
        raise_io_failure(errno != 0 ? errno : EIO);
    }
}

bool standard_output_failed() noexcept
{
    return output_failed;
}

namespace {

// Standard error is the last resort for messages; a failure there has
// nowhere left to be reported.
void print_labelled(const char* label, std::string_view text)
{
    const std::string line = escape_control_characters(text);
    std::fprintf(stderr, "qoify: %s: %.*s\n", label, static_cast<int>(line.size()), line.data());
}

} // namespace

void print_warning(std::string_view warning)
{
    print_labelled("warning", warning);
}

void print_hint(std::string_view hint)
{
    print_labelled("hint", hint);
}

void print_failure_report(std::string_view kind, std::string_view message)
{
    const std::string line = escape_control_characters(message);
    std::fprintf(stderr, "\nqoify: %.*s error: %.*s\n", static_cast<int>(kind.size()), kind.data(),
                 static_cast<int>(line.size()), line.data());
}

} // namespace qoify
