# Run at install time, after everything is installed: adds the files this
# installation put in place to the note that uninstall.cmake reads.
# In: qoify_note (the note's path).
include(${CMAKE_CURRENT_LIST_DIR}/install_notes.cmake)
qoify_installing_a_package(package)
if(NOT package)
  qoify_add_to_note("${qoify_note}" "${CMAKE_INSTALL_MANIFEST_FILES}")
endif()
