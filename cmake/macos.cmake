# macOS settings, included by CMakeLists.txt when the target is a Mac
# (cmake/zig.cmake with a macOS target): the host's Ruby 3.2 headers for
# macOS, used where they are; a bundle whose interpreter symbols are found in
# the host when it loads it; the Security and CoreFoundation frameworks
# through link stubs of our own (cmake/frameworks), since Zig ships none.
#
#   -DKADRO_HOST_RUBY_SDK=<dir>  the host's Ruby SDK: macos/ruby.h and
#                                macos/<arm64|x86_64>-darwin/ruby/config.h

set(KADRO_HOST_RUBY_SDK "" CACHE PATH "The host's Ruby SDK (its macos/ folder holds the headers)")
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(kadro_darwin_arch arm64)
else()
  set(kadro_darwin_arch x86_64)
endif()
set(kadro_ruby_hdr "${KADRO_HOST_RUBY_SDK}/macos")
set(kadro_ruby_arch_hdr "${KADRO_HOST_RUBY_SDK}/macos/${kadro_darwin_arch}-darwin")
if(NOT EXISTS "${kadro_ruby_hdr}/ruby.h" OR NOT EXISTS "${kadro_ruby_arch_hdr}/ruby/config.h")
  message(FATAL_ERROR "No Ruby headers for ${kadro_darwin_arch}-darwin in KADRO_HOST_RUBY_SDK=\"${KADRO_HOST_RUBY_SDK}\" "
                      "(needs macos/ruby.h and macos/${kadro_darwin_arch}-darwin/ruby/config.h)")
endif()
# The processor's config.h first: macos/ruby/ holds one of another processor.
set(Ruby_INCLUDE_DIRS ${kadro_ruby_arch_hdr} ${kadro_ruby_hdr})
# Linked against no libruby: the interpreter's symbols are the host's own.
set(Ruby_LIBRARY "")

set(KADRO_FRAMEWORK_STUBS "${CMAKE_SOURCE_DIR}/cmake/frameworks")
# The C++ tests and benchmarks cannot run here: make test-zig runs them from
# the same compiler's Linux builds.
set(KADRO_CPP_TESTS OFF CACHE BOOL "" FORCE)
set(KADRO_BENCH OFF CACHE BOOL "" FORCE)

# The bundle is linked by tools/zig/link-macho: Zig's link, then the same
# inputs through ld64.lld with the export list (Zig 0.11 takes none).
set(KADRO_MACOS_MIN 11.0)
set(KADRO_MACOS_LINK "${CMAKE_SOURCE_DIR}/tools/zig/link-macho;${KADRO_ZIG};${kadro_darwin_arch};${KADRO_MACOS_MIN};${CMAKE_SOURCE_DIR}/cmake/exports.list;--")
