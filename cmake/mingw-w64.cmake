# Toolchain for Windows x64, cross-built with MinGW-w64 (Debian's
# g++-mingw-w64-x86-64-posix; tools/win64/setup installs it):
#
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DKADRO_WIN_RUBY=<prefix of a Windows Ruby>
#
# The -posix compilers give std::thread and friends (GoogleTest uses them).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KADRO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KADRO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KADRO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KADRO_MINGW_TRIPLE}-windres)

# Libraries and headers of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KADRO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows programs built here (the C++ tests) run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/win64/wine)
