# The library built for the host's own Ruby 3.2 on Windows (make windows-host
# runs this after every build). No interpreter here loads that file, so the
# file itself is checked: what it imports and exports, its code, the paths
# and the bytes it holds, and which C runtime functions it reaches.
#
#   KADRO_WINDOWS_HOST_BUILD=build-windows-host \
#   KADRO_WINDOWS_HOST_AGAIN=build-windows-host/again/build \
#   KADRO_HOST_RUBY_SDK=/abs/path/of/the/sdk  ruby -Itest test/windows_host/dll_test.rb
#
# The host's interpreter runs on Microsoft's UCRT; this file, made by
# Debian's MinGW-w64 (which has no UCRT target), on the older msvcrt.dll. Two
# C runtimes in one process are safe as long as nothing of one reaches the
# other: no FILE, file descriptor, errno, locale, or memory allocated on one
# side and freed on the other. The checks below stand for that.
require "minitest/autorun"
require "open3"
require "built_file"

class WindowsHostDllTest < Minitest::Test
  ROOT = File.expand_path("../..", __dir__)
  BUILD = File.expand_path(ENV.fetch("KADRO_WINDOWS_HOST_BUILD"), ROOT)
  AGAIN = File.expand_path(ENV.fetch("KADRO_WINDOWS_HOST_AGAIN"), ROOT)
  SDK = ENV.fetch("KADRO_HOST_RUBY_SDK")
  LIBRARY = File.join(BUILD, "lib", "tavor_kadro_core.so")
  INTERPRETER = "x64-ucrt-ruby320.dll"
  C_RUNTIME = "msvcrt.dll"

  # The C functions the library's own code calls (its object files, before the
  # compiler's runtime is linked in), and why each keeps to its own side.
  OWN_C_CALLS = {
    "memchr memcmp memcpy" => "pure functions of their arguments",
    "fmin fmod lround round sqrt" =>
      "MinGW-w64's own math, linked in; sqrt and lround may set msvcrt's errno, which nothing reads",
    "__mingw_vsnprintf" =>
      "MinGW-w64's own printf, linked in (std::snprintf of integers into the library's buffer); " \
      "it asks msvcrt's locale, which the interpreter's setlocale (UCRT's) never changes",
    "GetProcessHeap HeapAlloc HeapFree" => "Windows' process heap, for the CNG objects; freed where allocated",
    "__divti3 __udivti3 __udivmodti4" => "libgcc's 128-bit division",
    "__cxa_begin_catch __cxa_end_catch __gxx_personality_seh0" => "C++ exceptions, caught inside the library",
    "__emutls_get_address" =>
      "libgcc's emulated thread-local storage (MinGW's thread_local): the one word that holds the caller's " \
      "floating-point setting during a call; its blocks come from msvcrt's heap (below) and stay in the library"
  }.flat_map { |names, why| names.split.map { |n| [n, why] } }.to_h.freeze
  # The C++ library's parts the library's code uses: strings, the exceptions
  # they throw, std::terminate, operator delete and type information. No
  # streams, files, locales, threads or random devices.
  OWN_CXX_CALLS = /\A_Z(NK?St7__cxx1112basic_string|St\d+__throw_|St9terminate|dl|nw|TVN10__cxxabiv1)/

  # Every function of msvcrt.dll the linked file imports: the above, and what
  # the compiler's runtime linked in (libstdc++, libgcc, winpthreads, MinGW's
  # start-up code) calls on its own objects. Anything new fails until looked at.
  C_RUNTIME_IMPORTS = {
    "memchr memcmp memcpy memmove memset strcmp strncmp strlen wcslen _ultoa" =>
      "pure functions of their arguments",
    "malloc calloc realloc free _strdup" =>
      "msvcrt's heap for the C++ runtime's own objects (operator new and delete, exceptions, " \
      "thread-local blocks, the exit table): freed where allocated; no Ruby function the library " \
      "calls takes memory to free or gives some (test_no_ruby_function_hands_over_a_c_runtime_object)",
    "_initterm _amsg_exit _lock _unlock __setusermatherr signal" =>
      "MinGW-w64's start-up and exit of a DLL: the library's static constructors and destructors " \
      "under msvcrt's own lock; msvcrt's own signal table, not the interpreter's",
    "__iob_func fprintf printf vfprintf fputs fputc fwrite abort exit" =>
      "a last message on msvcrt's own standard error before the process ends (a relocation that " \
      "cannot be applied at load, a misuse inside winpthreads, std::terminate): never a FILE of the interpreter's",
    "_errno strerror" =>
      "msvcrt's own errno, set by MinGW's math and multibyte conversions: the library reads none " \
      "and hands none to Ruby (no rb_sys_fail)",
    "localeconv ___lc_codepage_func ___mb_cur_max_func" =>
      "msvcrt's own locale, for MinGW's printf: the interpreter's setlocale (UCRT's) never changes it",
    "_beginthreadex _endthreadex _setjmp longjmp" =>
      "winpthreads, which the C++ runtime's threads are built on, linked whole; the library starts no thread",
    "_read _close" =>
      "std::random_device's file on other systems (libstdc++ links it with its strings); the library " \
      "makes no random_device (test_the_library_code_reaches_only_a_few_c_functions)"
  }.flat_map { |names, why| names.split.map { |n| [n, why] } }.to_h.freeze

  # Ruby's functions that would hand a C runtime object across: errno
  # (rb_sys_fail and kin), files and descriptors, memory one side allocates
  # and the other frees, the locale, and Windows' wrappers of the C runtime.
  CROSSING_RUBY_FUNCTIONS = /\A(rb_(sys_fail|syserr|mod_sys|sys_warn|bug_errno|readwrite_sys|errno|io_|fd|cloexec|update_max_fd|reserved_fd|file_open|fdopen|pipe|w32_|locale|data_object_|data_typed_object_|alloc_tmp_buffer|free_tmp_buffer)|ruby_(x(malloc|calloc|realloc|free)|strdup|getcwd|setenv|unsetenv)|\w*(fopen|stdio)\w*)/

  def self.pe(path) = KadroTest::BuiltFile::PE.new(File.binread(path))

  def library = @library ||= File.binread(LIBRARY)
  def pe = @pe ||= WindowsHostDllTest.pe(LIBRARY)

  def test_imports_only_the_interpreter_bcrypt_kernel32_and_the_c_runtime
    assert_equal [INTERPRETER, "bcrypt.dll", "kernel32.dll", C_RUNTIME].sort, pe.imports.keys.map(&:downcase).sort
    refute pe.delay_imports?, "DLLs loaded on first use"
  end

  def test_exports_only_the_initialiser
    assert_equal ["Init_tavor_kadro_core"], pe.exports
  end

  def test_no_fused_multiply_add_in_the_code
    out, status = Open3.capture2e(File.join(ROOT, "tools/fused-ops"), LIBRARY)
    assert status.success?, out
  end

  # Neither the checkout, nor the build folders, nor the SDK's folder.
  def test_no_path_of_the_build_machine_inside
    [ROOT, BUILD, AGAIN, SDK, File.realpath(SDK)].uniq.each do |path|
      [path, path.tr("/", "\\")].each { |form| refute library.include?(form), "#{form} inside #{LIBRARY}" }
    end
  end

  # The same sources seen from another folder, built in another folder.
  def test_the_same_bytes_from_another_folder
    again = File.join(AGAIN, "lib", "tavor_kadro_core.so")
    assert library == File.binread(again), "#{LIBRARY} and #{again} differ"
  end

  def test_c_runtime_functions_are_only_the_allowed_ones
    imported = pe.imports.find { |dll, _| dll.casecmp?(C_RUNTIME) }.last
    assert_empty imported - C_RUNTIME_IMPORTS.keys, "#{C_RUNTIME} functions no reason was given for"
  end

  def test_no_ruby_function_hands_over_a_c_runtime_object
    ruby = pe.imports.find { |dll, _| dll.casecmp?(INTERPRETER) }.last
    assert_empty ruby.grep(CROSSING_RUBY_FUNCTIONS)
    assert_operator ruby.size, :>, 20, "too few of Ruby's functions: a wrong table read?"
  end

  # What the library's own object files leave for the linker to find outside
  # them: Ruby's functions, CNG's, and only a few C and C++ runtime functions.
  def test_the_library_code_reaches_only_a_few_c_functions
    # The archives the link took them from (CMake makes both anew each time;
    # object files of deleted sources stay behind in the build folder).
    archives = [File.join(BUILD, "libkadro_rules.a"), File.join(BUILD, "CMakeFiles", "tavor_kadro_core.dir", "objects.a")]
    out, status = Open3.capture2("x86_64-w64-mingw32-nm", *archives)
    assert status.success?, "nm failed"
    assert_operator out.scan(/\.obj:$/).size, :>, 20, "too few object files in #{archives.join(' and ')}"
    symbols = out.lines.map(&:split)
    defined = symbols.select { |f| f.size == 3 && f[1] != "U" }.map(&:last)
    outside = symbols.select { |f| f.size == 2 && f[0] == "U" }.map(&:last).uniq - defined
    outside = outside.map { |s| s.delete_prefix("__imp_") }
    outside.reject! { |s| s.match?(/\A(rb_|ruby_|BCrypt)/) }
    assert_empty outside.reject { |s| s.match?(OWN_CXX_CALLS) } - OWN_C_CALLS.keys
  end
end
