# The layout's rules, checked on every test run (cmake -P, so on every
# platform).
#
# Which module may include which: each rule is an include that must never
# appear.
#   - the bitmap reader prints nothing;
#   - the encoder's implementations need nothing from its public face;
#   - the fuzz target uses the library, never the driver;
#   - nothing in the library includes the driver.
#
# The platform seam: what differs by system lives in files named
# <facility>_posix.cpp and <facility>_windows.cpp (or .hpp), which CMake
# picks; no other file in src/, tests/ or fuzz/ asks which system it is
# built for (_WIN32, __linux__, __APPLE__, ...) or includes a system's own
# headers (<windows.h>, <unistd.h>, <fcntl.h>, ...).
set(root ${CMAKE_CURRENT_LIST_DIR}/..)
set(broken 0)

# Reports every line of `files` that matches `regex`, with the rule's reason.
function(forbid files regex reason)
  foreach(path IN LISTS files)
    file(STRINGS ${path} found REGEX "${regex}")
    if(found)
      message(SEND_ERROR "${path}: ${found}: ${reason}")
      set(broken 1 PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

set(include_rules
  "src/bitmap/*|\"shared/console.hpp|the bitmap reader prints nothing"
  "src/qoi/encoder/*|\"qoi/qoi_encoder.hpp|the encoder's implementations need nothing from its public face"
  "fuzz/*|\"app/|the fuzz target uses the library, never the driver"
  "src/bitmap/*|\"app/|the library never includes the driver"
  "src/qoi/*|\"app/|the library never includes the driver"
  "src/shared/*|\"app/|the library never includes the driver"
  "src/conversion/*|\"app/|the library never includes the driver")
foreach(rule IN LISTS include_rules)
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 pattern)
  list(GET parts 1 forbidden)
  list(GET parts 2 reason)
  file(GLOB_RECURSE files ${root}/${pattern}.hpp ${root}/${pattern}.cpp)
  forbid("${files}" "^#include ${forbidden}" "${reason}")
endforeach()

file(GLOB_RECURSE sources ${root}/src/*.hpp ${root}/src/*.cpp ${root}/tests/*.hpp ${root}/tests/*.cpp
  ${root}/fuzz/*.hpp ${root}/fuzz/*.cpp)
list(FILTER sources EXCLUDE REGEX "_(posix|windows)\\.(cpp|hpp)$")
set(system_macros "_WIN32|_WIN64|__MINGW32__|__MINGW64__|_MSC_VER|__CYGWIN__|__linux__|__linux|__gnu_linux__|"
  "__APPLE__|__MACH__|__unix__|__unix|__FreeBSD__|__NetBSD__|__OpenBSD__|__DragonFly__|__sun|__ANDROID__")
string(JOIN "" system_macros ${system_macros})
set(system_headers "windows\\.h|unistd\\.h|fcntl\\.h|signal\\.h|io\\.h|sys/[a-z_]+\\.h|linux/[a-z_]+\\.h")
forbid("${sources}" "(^|[^A-Za-z0-9_])(${system_macros})([^A-Za-z0-9_]|$)|^#include <(${system_headers})>"
  "system-specific code belongs in a *_posix.cpp or *_windows.cpp file")

if(broken)
  message(FATAL_ERROR "layout rules broken")
endif()
