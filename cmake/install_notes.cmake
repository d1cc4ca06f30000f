# What the install notes share (note_new_files.cmake, note_new_folders.cmake):
# a note is a file of paths, one a line, that keeps what earlier
# installations noted. A package build (CPack installs into its own staging
# folder) notes nothing.

# Whether this installation is CPack's staging of a package.
function(qoify_installing_a_package result)
  if("$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}" MATCHES "/_CPack_Packages/")
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Adds `paths` to the note at `note`.
function(qoify_add_to_note note paths)
  set(noted "")
  if(EXISTS "${note}")
    file(STRINGS "${note}" noted)
  endif()
  list(APPEND noted ${paths})
  list(REMOVE_DUPLICATES noted)
  list(JOIN noted "\n" text)
  file(WRITE "${note}" "${text}\n")
endfunction()
