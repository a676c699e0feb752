# Installing and packaging (cpack --preset deb, cpack --preset windows):
# included by the top CMakeLists once the program's target exists.

# The manual page, gzipped for the Debian package's man directory; the
# Windows zip has a reference of its own, cmake/windows/zema-extract.txt.
set(ZEMA_MAN_PAGE ${PROJECT_SOURCE_DIR}/man/zema-extract.1)
set(ZEMA_PACKAGE_MAINTAINER "zema-extract maintainers <maintainers@zema-extract.invalid>"
    CACHE STRING "The packages' maintainer, as \"Name <address>\"")

if(WIN32)
  # The Windows zip: the program with its reference, README and licence,
  # side by side, each text with CR LF line ends and, where not ASCII, a
  # UTF-8 byte-order mark.
  foreach(text README.txt zema-extract.txt)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/${text} ${PROJECT_BINARY_DIR}/in/${text} @ONLY)
  endforeach()
  set(zip_texts "")
  foreach(pair "${PROJECT_BINARY_DIR}/in/zema-extract.txt|zema-extract.txt"
          "${PROJECT_BINARY_DIR}/in/README.txt|README.txt" "${PROJECT_SOURCE_DIR}/LICENSE|LICENSE.txt")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 from)
    list(GET pair 1 name)
    set(to ${PROJECT_BINARY_DIR}/zip/${name})
    add_custom_command(OUTPUT ${to}
                       COMMAND ${CMAKE_COMMAND} -DINPUT=${from} -DOUTPUT=${to}
                               -P ${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake
                       DEPENDS ${from} ${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake
                       VERBATIM)
    list(APPEND zip_texts ${to})
  endforeach()
  add_custom_target(zema_zip_texts ALL DEPENDS ${zip_texts})
  install(TARGETS zema-extract RUNTIME DESTINATION .)
  install(FILES ${zip_texts} DESTINATION .)
else()
  # Debian's changelog of a native package: its latest entry is this version's.
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog changelog_head LIMIT_COUNT 1)
  if(NOT changelog_head MATCHES "^zema-extract \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "cmake/debian/changelog has no entry for ${PROJECT_VERSION} at its top")
  endif()
  find_program(ZEMA_GZIP gzip REQUIRED)
  set(gzipped)
  foreach(file ${ZEMA_MAN_PAGE} ${PROJECT_SOURCE_DIR}/cmake/debian/changelog)
    get_filename_component(name ${file} NAME)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${name}.gz
                       COMMAND ${ZEMA_GZIP} -9 -n -c ${file} > ${PROJECT_BINARY_DIR}/${name}.gz
                       DEPENDS ${file}
                       VERBATIM)
    list(APPEND gzipped ${PROJECT_BINARY_DIR}/${name}.gz)
  endforeach()
  add_custom_target(zema_gzipped ALL DEPENDS ${gzipped})
  install(TARGETS zema-extract RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_BINARY_DIR}/zema-extract.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # Debian's copyright file, machine-readable, made from LICENSE.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" notice "${licence}")
  set(notice ${CMAKE_MATCH_1})
  string(REGEX REPLACE "^.*\n\n(Permission)" "\\1" terms "${licence}")
  string(STRIP "${terms}" terms)
  string(REPLACE "\n\n" "\n.\n" terms "${terms}")
  string(REPLACE "\n" "\n " terms "${terms}")
  file(WRITE ${PROJECT_BINARY_DIR}/copyright
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: zema-extract\n\nFiles: *\nCopyright: ${notice}\nLicense: Expat\n\n"
       "License: Expat\n ${terms}\n")
  install(FILES ${PROJECT_BINARY_DIR}/changelog.gz ${PROJECT_BINARY_DIR}/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# Packages (cpack --preset deb, cpack --preset windows): a Debian package
# natively, a zip from the Windows build.
set(CPACK_PACKAGE_NAME zema-extract)
set(CPACK_PACKAGE_VENDOR "${ZEMA_VENDOR}")
set(CPACK_PACKAGE_CONTACT "${ZEMA_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Every time in the packages is SOURCE_DATE_EPOCH, which
# cmake/package_time.cmake sets when cpack starts.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package_time.cmake)
set(CPACK_ZEMA_SOURCE_DIR ${PROJECT_SOURCE_DIR})
# The staged folders are 0755 whatever the umask of whoever builds them.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_folders.cmake)
if(WIN32)
  # CPack's zip stores the files' owner and local times: cmake/windows_zip.cmake
  # makes it again from the staged files before cpack copies it out.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/windows_zip.cmake)
  set(CPACK_PACKAGE_FILE_NAME zema-extract-${PROJECT_VERSION}-windows-x86_64)
  # zema-extract-VERSION-windows-x86_64.zip.sha256 beside it, for sha256sum
  # -c and certutil -hashfile.
  set(CPACK_PACKAGE_CHECKSUM SHA256)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # zema-extract_VERSION_ARCH.deb
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_PACKAGE_DESCRIPTION
      "Run in a folder that holds the archive ZEMA_F, it restores the archive's
scrambled directory and writes every entry whose name contains .M86 or .M26
to a file of that name.")
endif()
include(CPack)
