# Included by CTest at test time: lists the cases of a GoogleTest program
# that CMake cannot discover itself (the native end-to-end runner, driving the
# Windows build) and adds each as a test of its own. Skipped cases show as
# skipped. Set before inclusion:
#   zema_runner        the GoogleTest program
#   zema_prefix        the test names' prefix, such as "windows."
#   zema_arguments     a list of arguments after --gtest_filter
#   zema_environment   a list of NAME=value for every test
#   zema_cmake         the cmake program, which brings the runner up to date
#                      first when it lies in a build folder of its own
# The runner's build folder is the nearest folder above it that holds a
# CMakeCache.txt; its target is the runner's name.
get_filename_component(folder "${zema_runner}" DIRECTORY)
set(runner_build "")
foreach(level RANGE 3)
  if(EXISTS "${folder}/CMakeCache.txt")
    set(runner_build "${folder}")
    break()
  endif()
  get_filename_component(folder "${folder}" DIRECTORY)
endforeach()
if(runner_build)
  get_filename_component(target "${zema_runner}" NAME_WE)
  execute_process(COMMAND "${zema_cmake}" --build "${runner_build}" --target "${target}"
                  OUTPUT_VARIABLE built ERROR_VARIABLE built RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the runner ${zema_runner} could not be brought up to date "
                        "(cmake --build ${runner_build} --target ${target}):\n${built}")
  endif()
endif()
if(NOT EXISTS "${zema_runner}")
  # Fails as "Not Run", naming what to build.
  add_test("${zema_prefix}runner_not_built" "${zema_runner}")
  return()
endif()
execute_process(COMMAND "${zema_runner}" --gtest_list_tests OUTPUT_VARIABLE listing
                RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${zema_runner} --gtest_list_tests failed (${status}):\n${listing}")
endif()

# Suite lines ("Suite." or "Prefix/Suite.") start at the margin, cases are
# indented; a "  # GetParam() = ..." comment may follow either. Only the names
# are kept, so the comments' characters never reach CMake's list syntax.
string(REGEX REPLACE "[][;\\\\]" "_" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE " +#.*" "" line "${line}")
  if(line MATCHES "^([^ ]+\\.)$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  +([^ ]+)$" AND suite)
    set(name "${suite}${CMAKE_MATCH_1}")
    add_test("${zema_prefix}${name}" "${zema_runner}" "--gtest_filter=${name}" ${zema_arguments})
    set_tests_properties("${zema_prefix}${name}" PROPERTIES
                         ENVIRONMENT "${zema_environment}"
                         SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endif()
endforeach()
