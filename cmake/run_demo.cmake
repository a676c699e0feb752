# Runs the extractor on the sample archive in a fresh scratch folder and shows
# what it printed and wrote. Called by the demo target:
#   cmake -DPROGRAM=... -DARCHIVE=... -DFOLDER=... -P run_demo.cmake
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
file(COPY_FILE "${ARCHIVE}" "${FOLDER}/ZEMA_F")
message(STATUS "Running ${PROGRAM} in ${FOLDER}")
execute_process(COMMAND "${PROGRAM}" WORKING_DIRECTORY "${FOLDER}" RESULT_VARIABLE status)
message(STATUS "Exit status: ${status}")
file(GLOB written RELATIVE "${FOLDER}" "${FOLDER}/*")
list(REMOVE_ITEM written ZEMA_F)
foreach(name IN LISTS written)
  file(SIZE "${FOLDER}/${name}" size)
  message(STATUS "  ${name}: ${size} bytes")
endforeach()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the extraction failed")
endif()
