# Runs the extractor on the sample archive in a fresh scratch folder and shows
# what it printed, its exit status and the files it wrote:
#   cmake -DPROGRAM=... -DARCHIVE=... -DFOLDER=... -P run_demo.cmake
# Called by the demo target and by examples/extract-sample.
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
file(COPY_FILE "${ARCHIVE}" "${FOLDER}/ZEMA_F")
execute_process(COMMAND "${PROGRAM}" WORKING_DIRECTORY "${FOLDER}" RESULT_VARIABLE status)
file(GLOB written RELATIVE "${FOLDER}" "${FOLDER}/*")
list(REMOVE_ITEM written ZEMA_F)
list(LENGTH written count)
message("exit status ${status}; ${count} files written in ${FOLDER}:")
foreach(name IN LISTS written)
  file(SIZE "${FOLDER}/${name}" size)
  message("  ${name}  ${size} bytes")
endforeach()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the extraction failed")
endif()
