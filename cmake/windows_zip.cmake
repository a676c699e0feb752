# Makes the Windows zip again from the files that cpack staged for it
# (CPACK_POST_BUILD_SCRIPTS: cpack runs it before it copies the package to
# the package folder and writes its .sha256). CPack's zip, as cmake -E tar's,
# stores each file's owner and its time in the machine's time zone. Here
# Info-ZIP's zip stores no extra fields (-X) and no folder entries (-D), the
# files in the byte order of their names, each with the time
# SOURCE_DATE_EPOCH in UTC and the mode 0755 (the program) or 0644, so that
# one commit gives the same zip whoever builds it, wherever and whenever.
find_program(ZEMA_ZIP zip)
find_program(ZEMA_TOUCH touch)
if(NOT ZEMA_ZIP OR NOT ZEMA_TOUCH)
  message(FATAL_ERROR "The Windows zip needs zip and touch (Debian: zip, coreutils)")
endif()
if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not set (cmake/package_time.cmake sets it)")
endif()
list(LENGTH CPACK_PACKAGE_FILES count)
if(NOT count EQUAL 1 OR NOT CPACK_PACKAGE_FILES MATCHES "\\.zip$")
  message(FATAL_ERROR "Expected one zip from cpack, not: ${CPACK_PACKAGE_FILES}")
endif()

# The staged files are in the zip's one folder, CPACK_TEMPORARY_DIRECTORY.
get_filename_component(top ${CPACK_TEMPORARY_DIRECTORY} NAME)
set(work ${CPACK_TOPLEVEL_DIRECTORY}/reproducible)
file(REMOVE_RECURSE ${work})
file(GLOB_RECURSE staged LIST_DIRECTORIES false RELATIVE ${CPACK_TEMPORARY_DIRECTORY}
     ${CPACK_TEMPORARY_DIRECTORY}/*)
list(SORT staged)
set(entries "")
foreach(file IN LISTS staged)
  get_filename_component(folder ${work}/${top}/${file} DIRECTORY)
  file(COPY ${CPACK_TEMPORARY_DIRECTORY}/${file} DESTINATION ${folder})
  if(file MATCHES "\\.exe$")
    file(CHMOD ${work}/${top}/${file} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD ${work}/${top}/${file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
  list(APPEND entries ${top}/${file})
endforeach()
if(NOT entries)
  message(FATAL_ERROR "Nothing staged in ${CPACK_TEMPORARY_DIRECTORY}")
endif()

set(ENV{TZ} UTC0)
set(ENV{LC_ALL} C)
execute_process(COMMAND ${ZEMA_TOUCH} -d @$ENV{SOURCE_DATE_EPOCH} ${entries}
                WORKING_DIRECTORY ${work} COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${CPACK_PACKAGE_FILES})
execute_process(COMMAND ${ZEMA_ZIP} -X -D -9 -q ${CPACK_PACKAGE_FILES} ${entries}
                WORKING_DIRECTORY ${work} COMMAND_ERROR_IS_FATAL ANY)
