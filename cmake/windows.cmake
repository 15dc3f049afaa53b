# Windows settings, included by CMakeLists.txt when the target is Windows
# (cmake/mingw-w64.cmake): the Windows Ruby's headers and import library, the
# compiler's runtime linked in, GoogleTest built from its sources.
#
#   -DKADRO_WIN_RUBY=<prefix>  the Windows Ruby to build against
#                              (tools/win64/build-ruby builds one and prints it)
#   -DKADRO_HOST_RUBY_SDK=<folder>  or the host's own Ruby 3.2, from the SDK its
#                              vendor publishes (cmake/windows-host-ruby.cmake)

set(KADRO_WIN_RUBY "" CACHE PATH "Prefix of the Windows Ruby to build against")
set(KADRO_HOST_RUBY_SDK "" CACHE PATH "The host's Ruby SDK: build for the host's own Ruby 3.2 instead")
if(KADRO_HOST_RUBY_SDK)
  include(${CMAKE_CURRENT_LIST_DIR}/windows-host-ruby.cmake)
else()
  file(GLOB kadro_ruby_hdr LIST_DIRECTORIES true "${KADRO_WIN_RUBY}/include/ruby-[0-9]*")
  file(GLOB kadro_ruby_arch_hdr LIST_DIRECTORIES true "${KADRO_WIN_RUBY}/include/ruby-[0-9]*/x64-*")
  file(GLOB kadro_ruby_implib "${KADRO_WIN_RUBY}/lib/lib*-ruby[0-9]*.dll.a")
  list(LENGTH kadro_ruby_implib kadro_implib_count)
  if(NOT kadro_ruby_hdr OR NOT kadro_ruby_arch_hdr OR NOT kadro_implib_count EQUAL 1)
    message(FATAL_ERROR "No Windows Ruby at KADRO_WIN_RUBY=\"${KADRO_WIN_RUBY}\" "
                        "(needs include/ruby-*/x64-* and one lib/lib*-ruby*.dll.a; "
                        "tools/win64/build-ruby builds one and prints its prefix)")
  endif()
  set(Ruby_INCLUDE_DIRS ${kadro_ruby_hdr} ${kadro_ruby_arch_hdr})
  # By its full path: -static stops -l from choosing an import library.
  set(Ruby_LIBRARY ${kadro_ruby_implib})
endif()

# No DLL beyond the system's and the interpreter's: libgcc, libstdc++ and
# winpthread are linked into every binary.
add_link_options(-static -static-libgcc -static-libstdc++)
# No link time in the PE header: the same sources give the same bytes.
add_link_options(-Wl,--no-insert-timestamp)

# Debian's googletest package ships the sources.
set(KADRO_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources, built with this toolchain")
