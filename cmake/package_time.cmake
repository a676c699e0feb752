# Read by cpack before it makes a package (CPACK_PROJECT_CONFIG_FILE): the
# packages' every time (their members' and the .deb's archives' mtimes, the
# zip's entry times, and the time in the Windows program's header, which
# strip writes) is SOURCE_DATE_EPOCH, so that one commit gives the same
# packages whenever and wherever it is built. It is taken from the
# environment where set there, else from the last commit's date, else fixed
# at the first release's date.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  # safe.directory: a clone owned by another user (a build as root) still
  # gives its date.
  execute_process(COMMAND git -c safe.directory=* -C "${CPACK_ZEMA_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE epoch RESULT_VARIABLE status ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
    set(epoch 1797897600) # 2026-12-22 00:00:00 UTC, cmake/debian/changelog's 1.0.0
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
message(STATUS "Package times: SOURCE_DATE_EPOCH=$ENV{SOURCE_DATE_EPOCH}")

# CPack gives the .deb's own members (debian-binary, control.tar.gz,
# data.tar.gz) the modes that the umask leaves them.
execute_process(COMMAND sh -c umask OUTPUT_VARIABLE umask OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET)
if(CPACK_GENERATOR STREQUAL "DEB" AND umask AND NOT umask MATCHES "^0*22$")
  message(WARNING "umask ${umask}: the .deb differs from one made under umask 022")
endif()
