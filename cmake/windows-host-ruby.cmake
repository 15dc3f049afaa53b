# The host's own Ruby 3.2 on Windows (x64-mswin64_140, made with MSVC, its
# interpreter x64-ucrt-ruby320.dll), included by cmake/windows.cmake when
# KADRO_HOST_RUBY_SDK is set. The SDK is the one the host's vendor publishes
# for extension authors:
#
#   <SDK>/windows-x64/            ruby.h, ruby/... and the host's ruby/config.h
#   <SDK>/windows-x64-lib/x64-ucrt-ruby320.lib   the import library of its DLL
#
# The SDK is used where it lies, never copied nor changed. Its config.h was
# written by MSVC's build of Ruby; MinGW-w64's GCC reads it with the few
# changes below, made to a copy in the build folder that is placed before the
# SDK on the include path (ruby/internal/config.h includes "ruby/config.h").
# Each change says why. A change whose text is no longer found in the SDK's
# file stops the configuration: a new SDK is looked at, not guessed at.

set(kadro_sdk_headers "${KADRO_HOST_RUBY_SDK}/windows-x64")
set(kadro_sdk_implib "${KADRO_HOST_RUBY_SDK}/windows-x64-lib/x64-ucrt-ruby320.lib")
if(NOT EXISTS "${kadro_sdk_headers}/ruby.h" OR NOT EXISTS "${kadro_sdk_headers}/ruby/config.h"
   OR NOT EXISTS "${kadro_sdk_implib}")
  message(FATAL_ERROR "No host Ruby SDK at KADRO_HOST_RUBY_SDK=\"${KADRO_HOST_RUBY_SDK}\" "
                      "(needs windows-x64/ruby.h, windows-x64/ruby/config.h and "
                      "windows-x64-lib/x64-ucrt-ruby320.lib)")
endif()

file(READ "${kadro_sdk_headers}/ruby/config.h" kadro_config)

# $(kadro_config_edit WHY FROM TO): replaces the text FROM (a regular
# expression matching exactly once) with TO in the copy.
function(kadro_config_edit why from to)
  string(REGEX MATCHALL "${from}" found "${kadro_config}")
  list(LENGTH found count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "The host's ruby/config.h (${kadro_sdk_headers}) has ${count} matches of "
                        "\"${from}\", expected one: the change \"${why}\" needs looking at again")
  endif()
  string(REGEX REPLACE "${from}" "${to}" edited "${kadro_config}")
  set(kadro_config "${edited}" PARENT_SCOPE)
endfunction()

# 1. The check that the compiler is MSVC 2019 or 2022: any other compiler
#    stops at its #error. The layout of every type an extension shares with
#    the interpreter is the platform's (LLP64: long is 4 bytes, as the file
#    says), the same under GCC.
kadro_config_edit("accept a compiler other than MSVC"
  "#if \\(_MSC_VER < 1920\\) \\|\\| \\(_MSC_VER > 1939\\)\n#error [^\n]*\n#endif\n" "")
# 2. __assume is an MSVC intrinsic; GCC has none of that name. Without it the
#    headers use __builtin_unreachable, GCC's way of saying the same.
kadro_config_edit("no MSVC __assume" "#define HAVE___ASSUME 1\n" "")
# 3. MinGW-w64's <sys/time.h> defines struct timezone; ruby/missing.h would
#    define it a second time.
# 4. GCC has __builtin_constant_p and statements inside expressions; MSVC has
#    neither, so the file leaves them out. ruby.h decides by them between its
#    MSVC form of rb_funcall (no argument count check) and its GCC form, and
#    the GCC form calls rb_varargs_argc_check, defined only when both are set.
kadro_config_edit("what GCC and MinGW-w64 have besides"
  "#define RUBY_MSVCRT_VERSION 140\n"
  "#define RUBY_MSVCRT_VERSION 140\n#define HAVE_STRUCT_TIMEZONE 1\n#define HAVE_BUILTIN___BUILTIN_CONSTANT_P 1\n#define HAVE_STMT_AND_DECL_IN_EXPR 1\n")

set(kadro_compat "${CMAKE_BINARY_DIR}/host-ruby")
set(kadro_config_tmp "${kadro_compat}/ruby/config.h.tmp")
file(WRITE "${kadro_config_tmp}"
"/* The host's ruby/config.h (its Windows SDK) as MinGW-w64's GCC reads it:
   written by cmake/windows-host-ruby.cmake, which says what was changed and why. */
${kadro_config}")
# Unchanged text keeps its time stamp, and nothing is rebuilt.
configure_file("${kadro_config_tmp}" "${kadro_compat}/ruby/config.h" COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${kadro_sdk_headers}/ruby/config.h")

set(Ruby_INCLUDE_DIRS "${kadro_compat}" "${kadro_sdk_headers}")
# By its full path: -static stops -l from choosing an import library. GNU ld
# reads MSVC's import library as it is.
set(Ruby_LIBRARY "${kadro_sdk_implib}")
# The SDK's folder stays out of the binary, as the checkout's does: the same
# sources give the same bytes wherever an author keeps the SDK.
add_compile_options(-ffile-prefix-map=${KADRO_HOST_RUBY_SDK}=host-ruby-sdk)
