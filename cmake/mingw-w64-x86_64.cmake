# Cross-builds the Windows program with Debian's g++-mingw-w64-x86-64:
#   cmake --preset windows
# The program is linked statically, so it needs no DLL beyond Windows' own.
# Tests run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The posix thread model: GoogleTest needs std::mutex, which the win32 one
# lacks in GCC 12. Linked statically, it adds no DLL. The shipped program,
# which has one thread, is built with the win32 one
# (mingw-w64-x86_64-win32.cmake): the posix one's winpthreads imports
# SuspendThread and Get/SetThreadContext, which scanners take for signs of
# process injection.
if(NOT ZEMA_MINGW_THREADS)
  set(ZEMA_MINGW_THREADS posix)
endif()
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-${ZEMA_MINGW_THREADS})
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-${ZEMA_MINGW_THREADS})
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# wine64 itself, where Debian has it: the wine wrapper script warns on
# standard error about a missing 32-bit wine at every start.
find_program(ZEMA_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(ZEMA_WINE NAMES wine64 wine)
if(ZEMA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${ZEMA_WINE}")
else()
  # Not kept in the cache, so that the next configure looks again; until
  # then the tests look for wine when they run.
  unset(ZEMA_WINE CACHE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-at-test-time")
endif()
