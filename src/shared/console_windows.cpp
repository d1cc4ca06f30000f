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

} // namespace qoify
