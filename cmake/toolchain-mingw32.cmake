# Cross build for 32-bit Windows with MinGW-w64.
#
# The thread model picks the compiler variant: "posix" (the default) is what
# GoogleTest needs for the test programs; the library and its tools are
# built with "win32" (cmake/toolchain-mingw32-product.cmake), whose runtime
# does not import functions newer than the oldest Windows the library
# serves. With -static either way nothing beyond system DLLs is imported.
if(NOT QM_THREAD_MODEL)
  set(QM_THREAD_MODEL posix)
endif()

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-${QM_THREAD_MODEL})
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-${QM_THREAD_MODEL})
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Test programs run under Wine with the build's own prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
