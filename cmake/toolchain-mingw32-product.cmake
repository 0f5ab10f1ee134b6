# The library and its tools: MinGW-w64 with the win32 thread model.
set(QM_THREAD_MODEL win32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw32.cmake)
