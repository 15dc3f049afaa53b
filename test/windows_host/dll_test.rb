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
# Debian's MinGW-w64 (whose C++ runtime and start-up code are built for
# msvcrt.dll), on the older msvcrt.dll. Two C runtimes in one process are
# safe as long as nothing of one reaches the other: no FILE, file
# descriptor, errno, locale, or memory allocated on one side and freed on the
# other. The checks below stand for that. And the host's interpreter, made
# with MSVC, raises by unwinding the library's frames (unwind.rb): libgcc's
# handler lets that unwinding pass, and no call that may raise sits where it
# would stop the host were the handler to hand it to the C++ personality.
require "minitest/autorun"
require "open3"
require "set"
require "tmpdir"
require "built_file"
require_relative "unwind"

class WindowsHostDllTest < Minitest::Test
  ROOT = File.expand_path("../..", __dir__)
  BUILD = File.expand_path(ENV.fetch("KADRO_WINDOWS_HOST_BUILD"), ROOT)
  AGAIN = File.expand_path(ENV.fetch("KADRO_WINDOWS_HOST_AGAIN"), ROOT)
  SDK = ENV.fetch("KADRO_HOST_RUBY_SDK")
  LIBRARY = File.join(BUILD, "lib", "tavor_kadro_core.so")
  INTERPRETER = "x64-ucrt-ruby320.dll"
  C_RUNTIME = "msvcrt.dll"
  DLLS = [INTERPRETER, "bcrypt.dll", "kernel32.dll", C_RUNTIME].freeze
  MACHINE_AMD64 = 0x8664   # IMAGE_FILE_MACHINE_AMD64
  FILE_DLL = 0x2000        # IMAGE_FILE_DLL: a library, not a program
  DEVELOPMENT = File.join(ROOT, "docs", "development.md")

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
  # start-up code) calls on its own objects. Exactly these: a new one fails
  # until looked at, and so does one no longer imported.
  C_RUNTIME_IMPORTS = {
    "memchr memcmp memcpy memmove memset strcmp strncmp strlen wcslen _ultoa" =>
      "pure functions of their arguments",
    "malloc calloc realloc free _strdup" =>
      "msvcrt's heap for the C++ runtime's own objects (operator new and delete, exceptions, " \
      "thread-local blocks, the exit table): freed where allocated; no Ruby function the library " \
      "calls takes memory to free or gives some (INTERPRETER_IMPORTS)",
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

  # Every name the file imports from the interpreter, and why none hands a C
  # runtime object across (errno, a FILE or file descriptor, a struct of the
  # C library, memory one side allocates and the other frees, the locale).
  # Exactly these: a new one fails until looked at.
  INTERPRETER_IMPORTS = {
    "rb_float_new rb_float_value rb_num2dbl rb_num2long rb_int2big rb_ll2inum " \
    "rb_absint_numwords rb_absint_singlebit_p rb_big_sign" =>
      "numbers: a value in, a C number or a value out",
    "rb_intern rb_intern2 rb_id2sym" => "names: the library's bytes copied into the interpreter's symbol table",
    "rb_str_new rb_str_new_cstr rb_utf8_str_new rb_str_cat rb_str_cat_cstr" =>
      "strings made of the library's bytes, copied into memory the interpreter allocates and frees itself",
    "rb_str_new_static" =>
      "a String over the library's constant bytes, which the interpreter never frees (nor the library)",
    "rb_string_value_cstr" => "a pointer into a String's own bytes, read and never freed by the library",
    "rb_debug_rstring_null_ptr" =>
      "a warning on the interpreter's own standard error (inlined by RSTRING_PTR, for a String without bytes)",
    "rb_ary_new rb_ary_new_capa rb_ary_new_from_args rb_ary_new_from_values rb_ary_dup rb_ary_entry rb_ary_push " \
    "rb_hash_new rb_hash_dup rb_hash_aref rb_hash_aset rb_hash_delete" =>
      "Arrays and Hashes of values, made, read and filled inside the interpreter",
    "rb_obj_class rb_obj_freeze rb_obj_is_kind_of rb_mod_name rb_path2class" => "objects and classes: values",
    "rb_cFile" =>
      "the File class, as the receiver of File.exist? (a Ruby call: the interpreter's own stat, on its side)",
    "rb_eException rb_eNoMemError rb_eSignal rb_eSysStackError rb_eSystemExit" =>
      "exception classes, compared against (which errors stop the program)",
    "rb_funcallv rb_block_call" => "calls of Ruby methods, values in and out",
    "rb_protect rb_jump_tag rb_errinfo rb_set_errinfo rb_unexpected_type" =>
      "raising and containing Ruby's errors: the interpreter's own jump, state and $!",
    "rb_define_module rb_define_module_under rb_define_module_function" =>
      "Init_tavor_kadro_core's module and its functions",
    "rb_marshal_dump rb_marshal_load" => "a Marshal copy through a String in memory, no IO object",
    "ruby_snprintf" => "Ruby's own formatter (not a C runtime's printf), into the library's buffer"
  }.flat_map { |names, why| names.split.map { |n| [n, why] } }.to_h.freeze

  # The interpreter's functions that raise nothing, the only ones allowed
  # where an unwinding would stop the host (test_an_unwinding_goes_on_at_every_ruby_call).
  NON_RAISING = {
    "rb_absint_numwords rb_absint_singlebit_p" =>
      "count a Bignum's bits (bridge::is_wide_fixnum tests T_BIGNUM first, so no conversion runs and nothing is allocated)",
    "rb_big_sign" => "reads a Bignum's sign flag",
    "rb_debug_rstring_null_ptr" => "prints a warning, raises nothing"
  }.flat_map { |names, why| names.split.map { |n| [n, why] } }.to_h.freeze

  # A file and the parts of it the checks read.
  class Built
    attr_reader :path, :bytes, :pe

    def initialize(path)
      @path = path
      @bytes = File.binread(path)
      @pe = KadroTest::BuiltFile::PE.new(@bytes)
    end

    def code = @code ||= KadroTest::Unwind::Code.new(path, pe)

    # The calls that may raise in functions with a handler (unwind.rb), the
    # interpreter's functions in `non_raising` taken to raise nothing; found once for each list.
    def sites(non_raising: NON_RAISING.keys)
      (@sites ||= {})[non_raising] ||=
        KadroTest::Unwind.sites(pe, code, interpreter: INTERPRETER, non_raising: non_raising, own: OWN_DEFINED)
    end
    def functions_of(dll) = pe.imports.find { |name, _| name.casecmp?(dll) }&.last || []
  end

  # The names the library's own object files define (CMake makes both
  # archives anew each time; object files of deleted sources stay behind in
  # the build folder).
  def self.own_objects
    archives = [File.join(BUILD, "libkadro_rules.a"), File.join(BUILD, "CMakeFiles", "tavor_kadro_core.dir", "objects.a")]
    out, status = Open3.capture2("x86_64-w64-mingw32-nm", *archives)
    raise "nm failed on #{archives.join(' and ')}" unless status.success?
    raise "too few object files in #{archives.join(' and ')}" if out.scan(/\.obj:$/).size <= 20
    out.lines.map(&:split)
  end
  OWN_SYMBOLS = own_objects.freeze
  # Every name they define, section names among them.
  OWN_DEFINED_NAMES = OWN_SYMBOLS.select { |f| f.size == 3 && f[1] != "U" }.map(&:last).freeze
  OWN_DEFINED = OWN_DEFINED_NAMES.reject { |name| name.start_with?(".") }.to_set.freeze

  # What two lists differ by, in words ("" when they are the same).
  def self.difference(what, got, allowed)
    [["#{what} no reason was given for", got - allowed], ["#{what} on the list but not there", allowed - got]]
      .reject { |_, names| names.empty? }.map { |text, names| "#{text}: #{names.sort.join(' ')}" }.join("; ")
  end

  # ---- The checks: each answers what is wrong with a file ("" for nothing),
  # for the built file and for the wrong copies of test_each_check_refuses_its_wrong_copy.
  CHECKS = {
    dlls: lambda do |f|
      got = f.pe.imports.keys.map(&:downcase).sort
      [("imports from #{got.join(', ')}" unless got == DLLS.sort), ("loads DLLs on first use" if f.pe.delay_imports?)]
        .compact.join("; ")
    end,
    exports: lambda do |f|
      [("exports #{f.pe.exports.inspect}" unless f.pe.exports == ["Init_tavor_kadro_core"]),
       ("#{f.pe.exported_functions} exported functions" unless f.pe.exported_functions == 1)].compact.join("; ")
    end,
    header: lambda do |f|
      [(format("machine 0x%04x", f.pe.machine) unless f.pe.machine == MACHINE_AMD64),
       ("not a DLL" if (f.pe.characteristics & FILE_DLL).zero?)].compact.join("; ")
    end,
    fused_ops: lambda do |f|
      out, status = Open3.capture2e(File.join(ROOT, "tools/fused-ops"), f.path)
      status.success? ? "" : out
    end,
    # Neither the checkout, nor the build folders, nor the SDK's folder.
    paths: lambda do |f|
      [ROOT, BUILD, AGAIN, SDK, File.realpath(SDK)].uniq.flat_map { |path| [path, path.tr("/", "\\")] }
                                                 .select { |form| f.bytes.include?(form) }.map { |form| "#{form} inside" }
                                                 .join("; ")
    end,
    # The same sources seen from another folder, built in another folder.
    same_bytes: lambda do |f|
      again = File.join(AGAIN, "lib", "tavor_kadro_core.so")
      f.bytes == File.binread(again) ? "" : "#{f.path} and #{again} differ"
    end,
    c_runtime: ->(f) { difference("#{C_RUNTIME} functions", f.functions_of(C_RUNTIME), C_RUNTIME_IMPORTS.keys) },
    interpreter: ->(f) { difference("#{INTERPRETER} names", f.functions_of(INTERPRETER), INTERPRETER_IMPORTS.keys) },
    unwinding: lambda do |f|
      sites = f.sites
      # A decoding that finds next to nothing proves nothing.
      return "only #{sites.size} calls that may raise found in functions with a handler" if sites.size < 40

      sites.reject { |s| s.outcome == :goes_on }.map(&:to_s).join("\n")
    end
  }.freeze

  def built = @built ||= Built.new(LIBRARY)

  def test_imports_only_the_interpreter_bcrypt_kernel32_and_the_c_runtime
    assert_equal "", CHECKS[:dlls].call(built)
  end

  # One function, by name: an export by number alone would count too.
  def test_exports_only_the_initialiser
    assert_equal "", CHECKS[:exports].call(built)
  end

  def test_an_x64_dll
    assert_equal "", CHECKS[:header].call(built)
  end

  def test_no_fused_multiply_add_in_the_code
    assert_equal "", CHECKS[:fused_ops].call(built)
  end

  def test_no_path_of_the_build_machine_inside
    assert_equal "", CHECKS[:paths].call(built)
  end

  def test_the_same_bytes_from_another_folder
    assert_equal "", CHECKS[:same_bytes].call(built)
  end

  def test_c_runtime_functions_are_exactly_the_listed_ones
    assert_equal "", CHECKS[:c_runtime].call(built)
  end

  def test_interpreter_functions_are_exactly_the_listed_ones
    assert_equal "", CHECKS[:interpreter].call(built)
    assert_empty NON_RAISING.keys - INTERPRETER_IMPORTS.keys
  end

  # The host's Ruby raises with MSVC's longjmp, an unwinding that calls GCC's
  # C++ handler in every frame of the library that has one (unwind.rb). That
  # handler, libgcc's _GCC_specific_handler, answers ExceptionContinueSearch
  # (1) for an exception code that is not GCC's own before it calls anything:
  # no destructor, catch or std::terminate of the library's frames sees the
  # unwinding. A libgcc whose handler reads otherwise fails here until looked at.
  def test_gccs_handler_passes_a_foreign_unwinding_by
    code = built.code
    assert_equal [[:code, code.address_of("_GCC_specific_handler")]],
                 code.calls.select { |c| c.symbol == "__gxx_personality_seh0" }.map(&:target)
    handler = code.instructions.select { |x| x.symbol == "_GCC_specific_handler" }
    at = handler.index { |x| x.mnemonic == "cmp" && x.operands == "$0x20474343,%eax" } # STATUS_GCC_THROW
    refute_nil at, "no test of GCC's exception code"
    assert_empty handler[0...at].select { |x| x.mnemonic == "call" }, "a call before the code is tested"
    # The branches before it: the unwinding's target frame (a frame of the
    # library never is: it calls no setjmp), and GCC's own codes.
    branches = handler[0...at].each_cons(2).select { |_, x| x.mnemonic.match?(/\Aj(?!mp)/) }
    assert_empty branches.map(&:first).reject { |x| x.operands.match?(/\A\$0x2[012]474343,%eax\z|\A\$0x20,%dl\z/) }
    assert_equal "jne", handler[at + 1].mnemonic
    other = handler.index { |x| x.address == handler[at + 1].operands.hex }
    answer = handler[other..].take_while { |x| x.mnemonic != "ret" }
    assert_equal [%w[mov $0x1,%eax]], answer.reject { |x| x.mnemonic.match?(/\A(add|pop)\z/) }.map { |x| [x.mnemonic, x.operands] }
  end

  # Should a libgcc hand a foreign unwinding to the C++ personality (as a
  # forced unwinding), the call-site tables would decide (unwind.rb): at each
  # call that may raise, the unwinding must then go on. A raising call inside
  # a noexcept function would end the host with std::terminate.
  def test_an_unwinding_goes_on_at_every_ruby_call
    assert_equal "", CHECKS[:unwinding].call(built)
    # Each name of NON_RAISING is one that stands where the unwinding would stop.
    stops = built.sites(non_raising: []).reject { |s| s.outcome == :goes_on }.map(&:raises_through).uniq
    assert_equal NON_RAISING.keys.sort, stops.sort
  end

  # MinGW's runtime, linked in, runs code for every thread of the host (the
  # TLS callbacks, exactly these) and holds code with effects on the whole
  # process that the library's own code never reaches: starting a thread
  # (winpthreads), loading advapi32.dll (rand_s, for std::random_device),
  # resetting the x87 unit (_fpreset), installing a vectored exception handler.
  def test_what_mingws_runtime_does_in_the_host
    assert_equal %w[__dyn_tls_init __dyn_tls_dtor __dyn_tls_pthread],
                 built.pe.tls_callbacks.map { |rva| built.code.symbol_at(built.pe.image_base + rva) }
    reached = KadroTest::Unwind.reached(built.code, OWN_DEFINED & built.code.symbols.map(&:last))
    assert_operator reached[:symbols].size, :>, 100, "too little code reached: a wrong disassembly read?"
    assert_empty reached[:symbols].grep(/\A(_fpreset|init_rand_s|mingw_rand_s|pthread_create|_ZNSt13random_device)/)
    assert_empty reached[:imports] & %w[LoadLibraryW _beginthreadex CreateThread AddVectoredExceptionHandler _setjmp]

    code = built.code
    callers = lambda do |name|
      code.calls.select { |c| c.target[0] == :code && code.symbol_at(c.target[1]) == name }.map(&:symbol).uniq.sort
    end
    # The vectored handler: installed at load, first in the chain (ecx 1); it knows one exception,
    # the naming of a thread.
    installs = code.calls.select { |c| !c.tail && c.target[2] == "AddVectoredExceptionHandler" }.map(&:address)
    assert_equal [["__dyn_tls_pthread", "$0x1,%ecx"]],
                 code.instructions.each_cons(2).select { |_, x| installs.include?(x.address) }
                     .map { |before, x| [x.symbol, before.operands] }
    assert code.instructions.any? { |x| x.symbol == "SetThreadName_VEH" && x.operands.start_with?("$0x406d1388,") }
    # _fpreset: in MinGW's TLS callback, called by two of the file's TLS callbacks;
    # on winpthreads' threads; in an exception filter nothing refers to.
    assert_equal %w[__mingw_TLScallback _gnu_exception_handler pthread_create_wrapper], callers.call("_fpreset")
    assert_equal %w[__dyn_tls_dtor __dyn_tls_init], callers.call("__mingw_TLScallback")
    # ... and they call it only when a thread ends (reason 3), at load (1) or at unload (0), never
    # when one starts (2): its call is reached by no fall-through, only by jumps after those tests.
    padding = /\A(nop\w*|xchg|cs|data16)\z/
    %w[__dyn_tls_init __dyn_tls_dtor].each do |callback|
      body = code.instructions.select { |x| x.symbol == callback }
      at = body.index { |x| x.mnemonic == "call" && x.operands.hex == code.address_of("__mingw_TLScallback") }
      before = body[0...at].reverse.find { |x| !x.mnemonic.match?(padding) }
      assert_match(/\A(ret|jmp)/, before.mnemonic, "#{callback}: its call of __mingw_TLScallback follows on from other code")
      tests = body.each_cons(2).select { |_, x| x.mnemonic.match?(/\Aj/) && x.operands.hex == body[at].address }
      refute_empty tests, callback
      tests.each { |test, _| assert_match(/\A(\$0x[013],%edx|%edx,%edx)\z/, test.operands, "#{callback}: reason tested") }
    end
    filter = code.address_of("_gnu_exception_handler")
    refute code.instructions.any? { |x| x.comment_address == filter || x.operands.start_with?("#{filter.to_s(16)} ") }
    loaded = built.pe.sections.reject { |x| x.name.start_with?("/", ".debug") } # debug information names it
    refute loaded.any? { |x| built.bytes.byteslice(x.raw_offset, x.raw_size).include?([filter].pack("Q<")) },
           "_gnu_exception_handler's address in #{loaded.map(&:name).join(' ')}"
  end

  # The maintainers' notes give the counts of the two lists.
  def test_the_notes_count_the_lists
    notes = File.read(DEVELOPMENT)
    ["(#{C_RUNTIME_IMPORTS.size} now,", "(#{INTERPRETER_IMPORTS.size} now,"].each do |text|
      assert notes.include?(text), "#{DEVELOPMENT} does not say #{text}"
    end
  end

  # What the library's own object files leave for the linker to find outside
  # them: Ruby's functions, CNG's, and exactly the C and C++ runtime functions listed.
  def test_the_library_code_reaches_only_a_few_c_functions
    outside = OWN_SYMBOLS.select { |f| f.size == 2 && f[0] == "U" }.map(&:last).uniq - OWN_DEFINED_NAMES
    outside = outside.map { |s| s.delete_prefix("__imp_") }
    outside.reject! { |s| s.match?(/\A(rb_|ruby_|BCrypt)/) }
    assert_equal "", WindowsHostDllTest.difference("C functions", outside.reject { |s| s.match?(OWN_CXX_CALLS) },
                                                   OWN_C_CALLS.keys)
  end

  # ---- Wrong copies: each check refuses a copy of the built file made wrong
  # in the one way it looks for (each copy differs from the second build too).

  # Changes the bytes in place: every `from` (of the same length as `to`).
  def self.replace_all(bytes, from, to)
    raise "#{from.inspect} not in the file" unless bytes.include?(from)
    bytes.gsub!(from.b, to.b)
  end

  def self.put(bytes, at, data) = bytes[at, data.bytesize] = data.b

  # The call-site entry of a call that may raise, made empty: the call then
  # lies in no entry, as in a noexcept function.
  def self.empty_a_call_site(bytes, built)
    site = built.sites.find { |s| s.entry && s.entry.length < 0x80 }
    put(bytes, built.pe.file_offset(site.entry.length_rva), "\0")
  end

  WRONG_COPIES = [
    ["the initialiser under another name", :exports,
     ->(b, _) { replace_all(b, "Init_tavor_kadro_core\0", "Init_tavor_kadro_cord\0") }],
    ["a second function, exported by number alone", :exports,
     ->(b, f) { put(b, f.pe.file_offset(f.pe.export_rva) + 20, [2].pack("V")) }],
    ["bcrypt.dll misspelt", :dlls, ->(b, _) { replace_all(b, "bcrypt.dll\0", "bcryqt.dll\0") }],
    ["a 32-bit x86 file", :header, ->(b, f) { put(b, f.pe.coff_offset, [0x14C].pack("v")) }],
    ["a program, not a DLL", :header,
     ->(b, f) { put(b, f.pe.coff_offset + 18, [f.pe.characteristics & ~FILE_DLL].pack("v")) }],
    ["a fused multiply-add (vfmadd213sd) at the start of the code", :fused_ops,
     ->(b, f) { put(b, f.pe.sections.find { |s| s.name == ".text" }.raw_offset, "\xC4\xE2\xF1\xA9\xC2") }],
    ["the checkout's path in the data", :paths,
     ->(b, f) { put(b, f.pe.sections.find { |s| s.name == ".rdata" }.raw_offset, ROOT) }],
    ["one bit of the data flipped", :same_bytes,
     ->(b, f) { at = f.pe.sections.find { |s| s.name == ".rdata" }.raw_offset
                put(b, at, (b.getbyte(at) ^ 1).chr) }],
    ["msvcrt's _wfopen imported", :c_runtime, ->(b, _) { replace_all(b, "_strdup\0", "_wfopen\0") }],
    ["the interpreter's rb_stat_new imported (a struct stat)", :interpreter,
     ->(b, _) { replace_all(b, "rb_hash_delete\0", "rb_stat_new\0\0\0\0") }],
    ["a Ruby call in no call-site entry", :unwinding, ->(b, f) { empty_a_call_site(b, f) }]
  ].freeze

  def test_each_check_refuses_its_wrong_copy
    assert_equal CHECKS.keys.sort, WRONG_COPIES.map { |_, check, _| check }.uniq.sort, "a check without a wrong copy"
    Dir.mktmpdir("kadro-wrong-dll") do |dir|
      WRONG_COPIES.each_with_index do |(what, check, change), i|
        bytes = built.bytes.dup
        change.call(bytes, built)
        refute_equal built.bytes, bytes, what
        path = File.join(dir, "wrong-#{i}.so")
        File.binwrite(path, bytes)
        refute_equal "", CHECKS.fetch(check).call(Built.new(path)), "#{check} passed #{what}"
      end
    end
  end
end
