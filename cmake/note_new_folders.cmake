# Run at install time, before anything is installed: notes which of the
# folders the installation puts files in do not exist yet (each level on the
# way), so that uninstall.cmake removes those again and nothing else.
# In: qoify_folders (relative to the prefix), qoify_note (the note's path).
include(${CMAKE_CURRENT_LIST_DIR}/install_notes.cmake)
qoify_installing_a_package(package)
if(package)
  return()
endif()
set(missing "")
foreach(folder IN LISTS qoify_folders)
  set(path "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  string(REPLACE "/" ";" levels "${folder}")
  foreach(level IN LISTS levels)
    string(APPEND path "/${level}")
    if(NOT EXISTS "${path}")
      list(APPEND missing "${path}")
    endif()
  endforeach()
endforeach()
qoify_add_to_note("${qoify_note}" "${missing}")
