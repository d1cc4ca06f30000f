// The program's entry on Windows: arguments are taken as wide strings (the
// ANSI code page could not hold every name) and converted to UTF-8, the
// encoding every path has inside the program.
#include "app/app.hpp"
#include "shared/console.hpp"

#include <string>
#include <vector>

#include <windows.h>

namespace {

std::string to_utf8(const wchar_t* wide)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(length > 0 ? static_cast<std::size_t>(length - 1) : 0, '\0');
    if (length > 1) {
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), length, nullptr, nullptr);
    }
    return utf8;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (!qoify::prepare_standard_streams()) {
        return qoify::exit_failure;
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(to_utf8(argv[i]));
    }
    return qoify::run_program(arguments);
}
