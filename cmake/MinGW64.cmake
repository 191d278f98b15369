# Cross-compiles the program for 64-bit Windows with Debian's mingw-w64 (the POSIX thread model,
# so std::thread and std::mutex work):
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/MinGW64.cmake
# Every program is linked statically (one .exe, no DLL of the compiler beside it) and enters at
# wmain/wWinMain, so its arguments and paths reach it in UTF-16 whatever the PC's code page.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VELTRAN_MINGW_PREFIX x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${VELTRAN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELTRAN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VELTRAN_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VELTRAN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -municode")
# The checks of the compiler link a program with main(), which -municode refuses.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# Windows 7 and later; the wide API throughout.
add_compile_definitions(UNICODE _UNICODE _WIN32_WINNT=0x0601 WINVER=0x0601)

