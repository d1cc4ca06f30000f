# Run at install time, after everything is installed: adds the files this
# installation put in place to the note that uninstall.cmake reads. A
# package build (CPack installs into its own staging folder) notes nothing.
# In: qoify_note (the note's path).
if("$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}" MATCHES "/_CPack_Packages/")
  return()
endif()
set(noted "")
if(EXISTS "${qoify_note}")
  file(STRINGS "${qoify_note}" noted)
endif()
list(APPEND noted ${CMAKE_INSTALL_MANIFEST_FILES})
list(REMOVE_DUPLICATES noted)
list(JOIN noted "\n" text)
file(WRITE "${qoify_note}" "${text}\n")
