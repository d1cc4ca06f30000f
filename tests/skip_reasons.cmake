# Run by CTest before and after the tests (CTestCustom.cmake): before, it
# clears the notes; after, it prints why each skipped GoogleTest case was
# skipped, from the notes the tests wrote (skip_recorder_posix.cpp), since
# CTest's own summary shows only "***Skipped".
#   cmake -DNOTES=<folder> -DSTEP=clear|print -P skip_reasons.cmake
if(STEP STREQUAL "clear")
  file(REMOVE_RECURSE "${NOTES}")
  file(MAKE_DIRECTORY "${NOTES}")
  return()
endif()
file(GLOB notes "${NOTES}/*.txt")
set(reasons "")
foreach(note IN LISTS notes)
  file(STRINGS "${note}" lines)
  list(APPEND reasons ${lines})
endforeach()
if(reasons)
  list(REMOVE_DUPLICATES reasons)
  list(SORT reasons)
  list(JOIN reasons "\n  " text)
  message("Why the skipped tests were skipped:\n  ${text}")
endif()
