# The layout's rules, checked on every test run (cmake -P, so on every
# platform): each is an include that must never appear.
#   - the bitmap reader prints nothing;
#   - the encoder's paths need nothing from the encoder's public face;
#   - the fuzz target uses the library, never the driver;
#   - nothing in the library includes the driver.
set(root ${CMAKE_CURRENT_LIST_DIR}/..)
set(rules
  "src/bitmap/*|shared/console.hpp|the bitmap reader prints nothing"
  "src/qoi/encoder/*|qoi/qoi_encoder.hpp|the encoder's paths need nothing from its public face"
  "fuzz/*|app/|the fuzz target uses the library, never the driver"
  "src/bitmap/*|app/|the library never includes the driver"
  "src/qoi/*|app/|the library never includes the driver"
  "src/shared/*|app/|the library never includes the driver"
  "src/conversion/*|app/|the library never includes the driver")
set(broken 0)
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 pattern)
  list(GET parts 1 forbidden)
  list(GET parts 2 reason)
  file(GLOB_RECURSE files ${root}/${pattern}.hpp ${root}/${pattern}.cpp)
  foreach(path IN LISTS files)
    file(STRINGS ${path} includes REGEX "^#include \"${forbidden}")
    if(includes)
      message(SEND_ERROR "${path}: ${includes}: ${reason}")
      set(broken 1)
    endif()
  endforeach()
endforeach()
if(broken)
  message(FATAL_ERROR "layout rules broken")
endif()
