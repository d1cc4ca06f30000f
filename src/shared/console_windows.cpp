// The standard streams on Windows.
#include "shared/console.hpp"

#include <string>

#include <windows.h>

namespace qoify {

// Messages are UTF-8; a console shows them as such.
bool prepare_standard_streams() noexcept
{
    SetConsoleOutputCP(CP_UTF8);
    return true;
}

std::string_view many_files_command() noexcept
{
    return "for %f in (*.bmp) do qoify \"%f\"";
}

// Windows starts a program with its full path (Z:\\tools\\qoify.exe) whatever
// was typed: the usage line shows the name one types.
std::string usage_program_name(const std::string& started_as)
{
    std::string name = started_as.substr(started_as.find_last_of("\\/:") + 1);
    constexpr std::string_view extension = ".exe";
    if (name.size() > extension.size()) {
        std::string tail = name.substr(name.size() - extension.size());
        for (char& c : tail) {
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        if (tail == extension) {
            name.resize(name.size() - extension.size());
        }
    }
    return name;
}

std::string_view manual_reference() noexcept
{
    return "qoify-manual.txt beside qoify.exe";
}

} // namespace qoify
