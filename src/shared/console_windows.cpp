// The standard streams on Windows.
#include "shared/console.hpp"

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

std::string_view manual_reference() noexcept
{
    return "qoify-manual.txt beside qoify.exe";
}

} // namespace qoify
