# Toolchain for Linux arm64 (the processor of Apple-silicon Macs), cross-built
# against an arm64 Debian sysroot (tools/arm64/sysroot makes one) and run
# under qemu-aarch64:
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#         -DKADRO_ARM64_SYSROOT=<sysroot> [-DKADRO_ARM64_COMPILER=clang] \
#         -DRuby_EXECUTABLE=tools/arm64/ruby
#
# KADRO_ARM64_COMPILER: gcc (aarch64-linux-gnu-g++ with libstdc++, the
# default) or clang (clang++ --target=aarch64-linux-gnu with libc++ and lld,
# the nearest thing here to Apple's toolchain).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
# The settings below reach CMake's own compiler checks too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KADRO_ARM64_SYSROOT KADRO_ARM64_COMPILER)

if(NOT KADRO_ARM64_SYSROOT OR NOT EXISTS "${KADRO_ARM64_SYSROOT}/usr/include")
  message(FATAL_ERROR "No arm64 sysroot at KADRO_ARM64_SYSROOT=\"${KADRO_ARM64_SYSROOT}\" "
                      "(tools/arm64/sysroot makes one and prints its path)")
endif()
set(CMAKE_SYSROOT ${KADRO_ARM64_SYSROOT})

set(KADRO_ARM64_TRIPLE aarch64-linux-gnu)
if(KADRO_ARM64_COMPILER STREQUAL "clang")
  set(CMAKE_C_COMPILER clang)
  set(CMAKE_CXX_COMPILER clang++)
  set(CMAKE_C_COMPILER_TARGET ${KADRO_ARM64_TRIPLE})
  set(CMAKE_CXX_COMPILER_TARGET ${KADRO_ARM64_TRIPLE})
  set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++")
  # The sysroot's linker scripts and libraries are read by lld; the host's ld
  # knows no arm64.
  foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -stdlib=libc++")
  endforeach()
  # The sysroot's GoogleTest is built for libstdc++: build it from the build
  # machine's copy of its sources (Debian's googletest package) with libc++.
  set(KADRO_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources, built with this toolchain")
elseif(NOT KADRO_ARM64_COMPILER OR KADRO_ARM64_COMPILER STREQUAL "gcc")
  set(CMAKE_C_COMPILER ${KADRO_ARM64_TRIPLE}-gcc)
  set(CMAKE_CXX_COMPILER ${KADRO_ARM64_TRIPLE}-g++)
else()
  message(FATAL_ERROR "KADRO_ARM64_COMPILER is gcc or clang, not \"${KADRO_ARM64_COMPILER}\"")
endif()

# Libraries and headers of the sysroot only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# arm64 programs built here (the C++ tests) run under emulation.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${KADRO_ARM64_SYSROOT})
