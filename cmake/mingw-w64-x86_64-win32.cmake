# The shipped Windows program: as mingw-w64-x86_64.cmake, with the win32
# thread model (cmake --preset windows-package). Without std::mutex, it
# builds no tests.
set(ZEMA_MINGW_THREADS win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)
