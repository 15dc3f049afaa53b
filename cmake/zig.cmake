# Toolchain for Zig's clang and libc++ (tools/zig/setup installs the pinned
# Zig): the Mac bundles, cross-built here, and Linux builds made with the
# very same compiler, which run here (make test-zig).
#
#   cmake -S . -B build-macos-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/zig.cmake \
#         -DKADRO_ZIG=<zig> -DKADRO_ZIG_CACHE=<dir> -DKADRO_ZIG_TARGET=aarch64-macos.11.0 \
#         -DKADRO_HOST_RUBY_SDK=<the host's Ruby SDK>
#
# KADRO_ZIG_TARGET: aarch64-macos.11.0 or x86_64-macos.11.0 (macOS 11 at
# least), x86_64-linux-gnu.2.34, or aarch64-linux-gnu.2.34 with
# KADRO_ARM64_SYSROOT (tools/arm64/sysroot) for its Ruby and libcrypto.
# KADRO_ZIG_CACHE: Zig's global cache, shared by every Zig build, where
# libc++ is built once per target.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KADRO_ZIG KADRO_ZIG_CACHE KADRO_ZIG_TARGET KADRO_ARM64_SYSROOT)

if(NOT KADRO_ZIG OR NOT EXISTS "${KADRO_ZIG}" OR NOT KADRO_ZIG_CACHE)
  message(FATAL_ERROR "KADRO_ZIG names the zig program and KADRO_ZIG_CACHE its cache (tools/zig/setup prints both)")
endif()

if(KADRO_ZIG_TARGET MATCHES "^(aarch64|x86_64)-macos\\.")
  set(CMAKE_SYSTEM_NAME Darwin)
elseif(KADRO_ZIG_TARGET MATCHES "^(aarch64|x86_64)-linux-gnu\\.")
  set(CMAKE_SYSTEM_NAME Linux)
else()
  message(FATAL_ERROR "KADRO_ZIG_TARGET is <aarch64|x86_64>-macos.<version> or <aarch64|x86_64>-linux-gnu.<glibc>, "
                      "not \"${KADRO_ZIG_TARGET}\"")
endif()
set(CMAKE_SYSTEM_PROCESSOR ${CMAKE_MATCH_1})

# `zig c++` and friends through small scripts in the build folder (CMake
# wants one program per tool), each with the target and the shared cache.
function(kadro_zig_wrapper name command)
  set(path "${CMAKE_BINARY_DIR}/zig-tools/${name}")
  set(text "#!/bin/sh\nZIG_GLOBAL_CACHE_DIR='${KADRO_ZIG_CACHE}' ZIG_LOCAL_CACHE_DIR='${KADRO_ZIG_CACHE}' exec '${KADRO_ZIG}' ${command} \"$@\"\n")
  if(EXISTS "${path}")
    file(READ "${path}" old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${path}" "${text}")
    file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endfunction()
# -O2 first (the build's own flags follow): Zig builds its libc++ for each
# optimisation level, and CMake's identification of the compiler links a
# program without one; so it finds the libc++ of the build in the cache.
kadro_zig_wrapper(cc "cc -target ${KADRO_ZIG_TARGET} -O2")
kadro_zig_wrapper(c++ "c++ -target ${KADRO_ZIG_TARGET} -O2")
kadro_zig_wrapper(ar "ar")
kadro_zig_wrapper(ranlib "ranlib")
set(CMAKE_C_COMPILER "${CMAKE_BINARY_DIR}/zig-tools/cc")
set(CMAKE_CXX_COMPILER "${CMAKE_BINARY_DIR}/zig-tools/c++")
set(CMAKE_AR "${CMAKE_BINARY_DIR}/zig-tools/ar" CACHE FILEPATH "")
set(CMAKE_RANLIB "${CMAKE_BINARY_DIR}/zig-tools/ranlib" CACHE FILEPATH "")

# CMake's own checks compile as the build does (Zig builds libc++ once for
# each set of flags: a check with other flags would cost one more).
set(CMAKE_TRY_COMPILE_CONFIGURATION Release)
if(CMAKE_SYSTEM_NAME STREQUAL Darwin)
  # Nothing is linked for CMake's checks: the bundle's link is its own.
  set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
  # No SDK of Apple's: Zig brings the C library's headers and stubs.
  set(CMAKE_OSX_SYSROOT "" CACHE PATH "")
  set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "")
else()
  # GoogleTest built with Zig's libc++ from the build machine's copy of its
  # sources (Debian's googletest package).
  set(KADRO_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources, built with this toolchain")
  set(kadro_root "")
  # Debian's folders of the target's libraries (libruby, libcrypto).
  set(CMAKE_LIBRARY_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL aarch64)
    if(NOT KADRO_ARM64_SYSROOT OR NOT EXISTS "${KADRO_ARM64_SYSROOT}/usr/include")
      message(FATAL_ERROR "No arm64 sysroot at KADRO_ARM64_SYSROOT=\"${KADRO_ARM64_SYSROOT}\" "
                          "(tools/arm64/sysroot makes one and prints its path)")
    endif()
    set(kadro_root "${KADRO_ARM64_SYSROOT}")
    # Ruby and libcrypto of the sysroot; programs of the build machine. Not
    # CMAKE_SYSROOT: the C library's headers and stubs are Zig's.
    set(CMAKE_FIND_ROOT_PATH ${KADRO_ARM64_SYSROOT})
    set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
    set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
    set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
    set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
    set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${KADRO_ARM64_SYSROOT})
  endif()
  # libcrypto's headers alone, gathered by links: the folders that hold them
  # hold the system C library's headers too, which must not take the place
  # of Zig's.
  set(kadro_multiarch ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu)
  set(kadro_ssl_include "${CMAKE_BINARY_DIR}/zig-include")
  file(GLOB kadro_ssl_headers "${kadro_root}/usr/include/openssl/*.h"
                              "${kadro_root}/usr/include/${kadro_multiarch}/openssl/*.h")
  if(NOT kadro_ssl_headers)
    message(FATAL_ERROR "No libcrypto headers under ${kadro_root}/usr/include (libssl-dev)")
  endif()
  file(MAKE_DIRECTORY "${kadro_ssl_include}/openssl")
  foreach(h IN LISTS kadro_ssl_headers)
    get_filename_component(name "${h}" NAME)
    file(CREATE_LINK "${h}" "${kadro_ssl_include}/openssl/${name}" SYMBOLIC)
  endforeach()
  set(OPENSSL_INCLUDE_DIR "${kadro_ssl_include}" CACHE PATH "")
  set(OPENSSL_CRYPTO_LIBRARY "${kadro_root}/usr/lib/${kadro_multiarch}/libcrypto.so" CACHE FILEPATH "")
endif()
