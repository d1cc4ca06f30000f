# Run at install time, before anything is installed: notes which of the
# folders the installation puts files in do not exist yet (each level on the
# way), so that uninstall.cmake removes those again and nothing else. The
# note keeps what earlier installations noted. A package build (CPack
# installs into its own staging folder) notes nothing.
# In: qoify_folders (relative to the prefix), qoify_note (the note's path).
set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
if(prefix MATCHES "/_CPack_Packages/")
  return()
endif()
set(noted "")
if(EXISTS "${qoify_note}")
  file(STRINGS "${qoify_note}" noted)
endif()
foreach(folder IN LISTS qoify_folders)
  set(path "${prefix}")
  string(REPLACE "/" ";" levels "${folder}")
  foreach(level IN LISTS levels)
    string(APPEND path "/${level}")
    if(NOT EXISTS "${path}")
      list(APPEND noted "${path}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES noted)
list(JOIN noted "\n" text)
file(WRITE "${qoify_note}" "${text}\n")
