# Toolchain for clang with LLVM's C++ library (libc++) on the build machine,
# the compiler and standard library of Apple's toolchain:
#
#   cmake -S . -B build-clang -DCMAKE_TOOLCHAIN_FILE=cmake/clang-libcxx.cmake
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_FLAGS_INIT "-stdlib=libc++")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-stdlib=libc++")
endforeach()
# Debian's GoogleTest library is built for libstdc++: build it from its
# sources (Debian's googletest package) with libc++.
set(KADRO_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources, built with this toolchain")
