#include "app/app.hpp"
#include "shared/console.hpp"

#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>

// Windows hands arguments over in the ANSI code page unless they are taken
// as wide strings; they are converted to UTF-8, the encoding every path has
// inside the program.
static std::string to_utf8(const wchar_t* wide)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(length > 0 ? static_cast<std::size_t>(length - 1) : 0, '\0');
    if (length > 1) {
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), length, nullptr, nullptr);
    }
    return utf8;
}

int wmain(int argc, wchar_t** argv)
{
    // Messages are UTF-8; a console shows them as such.
    SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(to_utf8(argv[i]));
    }
    return qoify::qoify_main(arguments);
}
#else
int main(int argc, char** argv)
{
    if (!qoify::open_standard_descriptors()) {
        return qoify::exit_failure;
    }
    const std::vector<std::string> arguments(argv, argv + argc);
    return qoify::qoify_main(arguments);
}
#endif
