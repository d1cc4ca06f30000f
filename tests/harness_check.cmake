# Runs the deliberately failing test (Harness.DISABLED_FailsOnPurpose) and
# passes only if it failed for its own reason: exit status 1 and its
# message in the output. A crash, a signal or a binary that cannot start
# gives another status or no message, and fails this check.
# Usage: cmake -DTEST_COMMAND=<emulator;test binary> -P harness_check.cmake
execute_process(
  COMMAND ${TEST_COMMAND} --gtest_filter=Harness.DISABLED_FailsOnPurpose --gtest_also_run_disabled_tests
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT status STREQUAL "1")
  message(FATAL_ERROR "the deliberately failing test ended with status '${status}', want 1:\n${output}")
endif()
if(NOT output MATCHES "deliberate failure" OR NOT output MATCHES "\\[  FAILED  \\] Harness\\.DISABLED_FailsOnPurpose")
  message(FATAL_ERROR "the deliberately failing test failed without its own message:\n${output}")
endif()
message(STATUS "the deliberately failing test failed as it should")
