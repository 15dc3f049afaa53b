# The Mac bundles that make macos built, checked on the build machine (no Mac
# runs here): each is a Mach-O bundle of its processor (the plain arm64 or
# x86_64, no arm64e) for macOS 11 or older; it exports the initialiser alone;
# every symbol it leaves undefined is a function or variable of the
# interpreter that the host's Ruby headers declare (looked up in the host
# when it loads the bundle), or is bound to libSystem, Security or
# CoreFoundation by name of library, and no load command names any other
# path; an arm64 Mac runs only signed code, so the arm64 bundle carries an
# ad-hoc signature whose hashes match its pages; its UUID is the linker's
# hash of its contents; no fused multiply-add in its code; no path of the
# build machine inside; the same bytes as a second build from another folder.
#
#   KADRO_MACOS="arm64=<bundle> x86_64=<bundle>" KADRO_MACOS_AGAIN="arm64=<bundle> x86_64=<bundle>" \
#   KADRO_HOST_RUBY_SDK=<dir> KADRO_PATHS="<path> ..." ruby test/macos/bundle_test.rb
require "digest"
require "minitest/autorun"
require "open3"
require "set"

class MacBundleTest < Minitest::Test
  ROOT = File.expand_path("../..", __dir__)
  # "cpu=path ..." => { "cpu" => path }
  def self.files(var) = ENV.fetch(var).split.to_h { |pair| pair.split("=", 2) }
  BUNDLES = files("KADRO_MACOS")
  AGAIN = files("KADRO_MACOS_AGAIN")
  SDK = ENV.fetch("KADRO_HOST_RUBY_SDK")
  # Folders of the build machine that must not appear in a bundle: the
  # checkout and the build folders, Zig's program and its cache.
  PATHS = ([ROOT] + BUNDLES.values.map { |f| File.dirname(File.expand_path(f), 2) } +
           ENV.fetch("KADRO_PATHS", "").split).uniq

  MH_MAGIC_64 = 0xfeedfacf
  MH_BUNDLE = 8
  # cputype and cpusubtype: CPU_SUBTYPE_ARM64_ALL (not arm64e, 2, whose
  # pointer authentication the host's Ruby does not use) and
  # CPU_SUBTYPE_X86_64_ALL (not x86_64h, 8); the subtype's top byte holds
  # capability bits, left out.
  CPU = { "arm64" => [0x0100000c, 0], "x86_64" => [0x01000007, 3] }.freeze
  CPU_SUBTYPE_MASK = 0xff000000
  LC_REQ_DYLD = 0x80000000
  LC_LOAD_DYLIB = 0xc
  LC_UUID = 0x1b
  LC_CODE_SIGNATURE = 0x1d
  LC_BUILD_VERSION = 0x32
  LC_VERSION_MIN_MACOSX = 0x24
  PLATFORM_MACOS = 1
  LIBRARIES = %w[/usr/lib/libSystem.B.dylib /System/Library/Frameworks/Security.framework/Versions/A/Security
                 /System/Library/Frameworks/CoreFoundation.framework/Versions/A/CoreFoundation].freeze
  # The load commands that name a path (a library, a run path, a loader, an
  # environment setting...), each with the offset of the path's offset in it.
  PATH_COMMANDS = {
    0x6 => ["LC_LOADFVMLIB", 8], 0x7 => ["LC_IDFVMLIB", 8], 0x9 => ["LC_FVMFILE", 8],
    LC_LOAD_DYLIB => ["LC_LOAD_DYLIB", 8], 0xd => ["LC_ID_DYLIB", 8], 0xe => ["LC_LOAD_DYLINKER", 8],
    0xf => ["LC_ID_DYLINKER", 8], 0x10 => ["LC_PREBOUND_DYLIB", 8], 0x12 => ["LC_SUB_FRAMEWORK", 8],
    0x13 => ["LC_SUB_UMBRELLA", 8], 0x14 => ["LC_SUB_CLIENT", 8], 0x15 => ["LC_SUB_LIBRARY", 8],
    0x18 | LC_REQ_DYLD => ["LC_LOAD_WEAK_DYLIB", 8], 0x1c | LC_REQ_DYLD => ["LC_RPATH", 8],
    0x1f | LC_REQ_DYLD => ["LC_REEXPORT_DYLIB", 8], 0x20 => ["LC_LAZY_LOAD_DYLIB", 8],
    0x23 | LC_REQ_DYLD => ["LC_LOAD_UPWARD_DYLIB", 8], 0x27 => ["LC_DYLD_ENVIRONMENT", 8],
    0x35 | LC_REQ_DYLD => ["LC_FILESET_ENTRY", 24]
  }.freeze
  # The load commands of a linked bundle that name no path.
  OTHER_COMMANDS = {
    0x2 => "LC_SYMTAB", 0xb => "LC_DYSYMTAB", 0x19 => "LC_SEGMENT_64", LC_UUID => "LC_UUID",
    LC_CODE_SIGNATURE => "LC_CODE_SIGNATURE", 0x22 => "LC_DYLD_INFO", 0x22 | LC_REQ_DYLD => "LC_DYLD_INFO_ONLY",
    LC_VERSION_MIN_MACOSX => "LC_VERSION_MIN_MACOSX", 0x26 => "LC_FUNCTION_STARTS", 0x29 => "LC_DATA_IN_CODE",
    0x2a => "LC_SOURCE_VERSION", LC_BUILD_VERSION => "LC_BUILD_VERSION",
    0x33 | LC_REQ_DYLD => "LC_DYLD_EXPORTS_TRIE", 0x34 | LC_REQ_DYLD => "LC_DYLD_CHAINED_FIXUPS"
  }.freeze
  # The interpreter's names of its own functions and variables (the host's
  # Ruby also exports st_ and onig names, of which the library calls none).
  INTERPRETER_NAME = /(?:rb|ruby)_/
  INTERPRETER_PREFIX = /\A#{INTERPRETER_NAME}/
  # Which library each two-level binding may name: the frameworks their own
  # names, libSystem the C library and the rest of the system's.
  FRAMEWORK_SYMBOLS = { "Security" => /\A_k?Sec[A-Z]/, "CoreFoundation" => /\A_k?CF[A-Z]/ }.freeze

  # The code signature (Apple's <kern/cs_blobs.h>, numbers big-endian): a
  # SuperBlob indexing blobs by slot, the CodeDirectory in slot 0 with one
  # hash per page of the file up to codeLimit; CS_ADHOC marks one signed by
  # no identity.
  CSMAGIC_EMBEDDED_SIGNATURE = 0xfade0cc0
  CSMAGIC_CODEDIRECTORY = 0xfade0c02
  CSSLOT_CODEDIRECTORY = 0
  CS_ADHOC = 0x2
  # hashType => the digest and the bytes of it kept (SHA-1, SHA-256,
  # SHA-256 cut to 20 bytes, SHA-384).
  CS_HASHES = { 1 => [Digest::SHA1, 20], 2 => [Digest::SHA256, 32], 3 => [Digest::SHA256, 20],
                4 => [Digest::SHA384, 48] }.freeze

  def run_tool(*cmd)
    out, err, status = Open3.capture3(*cmd)
    assert status.success?, "#{cmd.join(' ')} failed:\n#{err}"
    out
  end

  # Header fields and the load commands (type, bytes, offset in the file) of
  # a 64-bit Mach-O file.
  def mach_o(path)
    bytes = File.binread(path)
    magic, cpu, subtype, type, count, size = bytes.unpack("V6")
    commands = []
    at = 32
    count.to_i.times do
      cmd, length = bytes.byteslice(at, 8).unpack("V2")
      assert length >= 8 && at + length <= 32 + size, "#{path}: a load command beyond the commands' size"
      commands << [cmd, bytes.byteslice(at, length), at]
      at += length
    end
    { magic: magic, cpu: cpu, subtype: subtype, type: type, commands: commands, bytes: bytes }
  end

  # The functions and variables that the host's Ruby headers declare with the
  # interpreter's names: what is left of each header without its comments,
  # literals and preprocessor lines, read one declaration at a time at file
  # scope (a function's name is the first such name before a parenthesis,
  # variables are those declared extern); typedefs and static inline
  # functions are no symbols of the interpreter and are left out.
  def self.interpreter_symbols
    @interpreter_symbols ||= Dir[File.join(SDK, "macos", "**", "*.h")].each_with_object(Set.new) do |h, names|
      text = File.read(h, encoding: "binary")
                 .gsub(%r{/\*.*?\*/}m, " ").gsub(%r{//[^\n]*}, "")
                 .gsub(/"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*'/, '""')
                 .gsub(/^[ \t]*#(?:[^\n]*\\\n)*[^\n]*/, "")
                 .gsub(/\bextern\s*""\s*\{/, "")
      depth = 0
      declaration = +""
      text.each_char do |c|
        if c == "{"
          declared(declaration, names) if depth.zero?
          declaration = +""
          depth += 1
        elsif c == "}"
          depth -= 1 if depth.positive?
        elsif depth.zero? && c == ";"
          declared(declaration, names)
          declaration = +""
        elsif depth.zero?
          declaration << c
        end
      end
    end
  end

  def self.declared(text, names)
    return if text.match?(/\b(?:typedef|static)\b/)

    if (function = text[/\b(#{INTERPRETER_NAME}\w*)\s*\(/o, 1])
      names << function
    elsif text.match?(/\b(?:extern|RUBY_EXTERN)\b/)
      text.scan(/\b#{INTERPRETER_NAME}\w*/o) { |name| names << name }
    end
  end

  # Where each symbol the bundle binds is looked up, from llvm-objdump's
  # three binding tables, read by their column names: the library of a
  # two-level binding, "flat-namespace" (every image of the process, the
  # host's own included), or "weak" (the weak table names no library: a weak
  # binding is looked up in every image too).
  def bindings(path)
    places = Hash.new { |h, k| h[k] = Set.new }
    table = columns = nil
    run_tool("llvm-objdump-14", "--macho", "--bind", "--lazy-bind", "--weak-bind", path).each_line(chomp: true) do |line|
      fields = line.split
      if (title = line[/\A(Bind|Lazy bind|Weak bind) table:\z/, 1])
        table = title
        columns = nil
      elsif table && fields.first == "segment"
        columns = fields
      elsif table && !fields.empty?
        fields.pop if fields.last == "(weak_import)"
        # A definition of the bundle's own that overrides weak ones: no lookup.
        next if table == "Weak bind" && fields.size == 2 && fields.first == "strong"

        assert columns && fields.size == columns.size, "#{path}: a #{table.downcase} row not in its columns: #{line}"
        places[fields.last] << (table == "Weak bind" ? "weak" : fields[columns.index("dylib")])
      end
    end
    refute_nil table, "#{path}: llvm-objdump printed no binding table"
    places
  end

  # The XXH64 hash (seed 0) of a string, as Yann Collet's xxHash defines it.
  XXH_PRIMES = [0x9E3779B185EBCA87, 0xC2B2AE3D27D4EB4F, 0x165667B19E3779F9, 0x85EBCA77C2B2AE63,
                0x27D4EB2F165667C5].freeze
  XXH_MASK = (1 << 64) - 1
  def self.xxh64(data)
    p1, p2, p3, p4, p5 = XXH_PRIMES
    rotl = ->(x, r) { ((x << r) | (x >> (64 - r))) & XXH_MASK }
    round = ->(acc, lane) { (rotl.call((acc + lane * p2) & XXH_MASK, 31) * p1) & XXH_MASK }
    len = data.bytesize
    at = 0
    if len >= 32
      lanes = [(p1 + p2) & XXH_MASK, p2, 0, (-p1) & XXH_MASK]
      words = data.byteslice(0, len / 32 * 32).unpack("Q<*")
      words.each_slice(4) { |stripe| 4.times { |i| lanes[i] = round.call(lanes[i], stripe[i]) } }
      at = words.size * 8
      h = (rotl.call(lanes[0], 1) + rotl.call(lanes[1], 7) + rotl.call(lanes[2], 12) + rotl.call(lanes[3], 18)) &
          XXH_MASK
      lanes.each { |lane| h = ((h ^ round.call(0, lane)) * p1 + p4) & XXH_MASK }
    else
      h = p5
    end
    h = (h + len) & XXH_MASK
    while at + 8 <= len
      h = (rotl.call(h ^ round.call(0, data.byteslice(at, 8).unpack1("Q<")), 27) * p1 + p4) & XXH_MASK
      at += 8
    end
    if at + 4 <= len
      h = (rotl.call(h ^ ((data.byteslice(at, 4).unpack1("V") * p1) & XXH_MASK), 23) * p2 + p3) & XXH_MASK
      at += 4
    end
    while at < len
      h = (rotl.call(h ^ ((data.getbyte(at) * p5) & XXH_MASK), 11) * p1) & XXH_MASK
      at += 1
    end
    h ^= h >> 33
    h = (h * p2) & XXH_MASK
    h ^= h >> 29
    h = (h * p3) & XXH_MASK
    h ^ (h >> 32)
  end

  # The load command of the given type in a Mach-O file ([cmd, body, at]),
  # there exactly once; nil for none if it is optional.
  def one_command(path, m, type, what, optional: false)
    commands = m[:commands].select { |cmd, _| cmd == type }
    return nil if optional && commands.empty?

    assert_equal 1, commands.size, "#{path}: one #{what}"
    commands.first
  end

  # The code signature of a Mach-O file, or nil: the CodeDirectory's fields,
  # the SuperBlob's blobs by slot and the file offset of the hashes (special
  # slots first).
  def code_signature(path, m)
    command = one_command(path, m, LC_CODE_SIGNATURE, "code signature", optional: true)
    return nil unless command

    offset, size = command[1].unpack("x8V2")
    assert_equal m[:bytes].bytesize, offset + size, "#{path}: the code signature ends the file"
    blob = m[:bytes].byteslice(offset, size)
    magic, length, count = blob.unpack("N3")
    assert_equal [CSMAGIC_EMBEDDED_SIGNATURE, true], [magic, length <= size], "#{path}: the signature's SuperBlob"
    index = Array.new(count) { |i| blob.byteslice(12 + 8 * i, 8).unpack("N2") }.to_h
    slots = index.transform_values { |at| blob.byteslice(at, blob.byteslice(at + 4, 4).unpack1("N")) }
    directory = slots.fetch(CSSLOT_CODEDIRECTORY) { flunk "#{path}: no CodeDirectory in its signature" }
    fields = %i[magic length version flags hash_offset ident_offset special_slots code_slots code_limit hash_size
                hash_type platform page_shift]
    cd = fields.zip(directory.unpack("N9C4")).to_h
    assert_equal CSMAGIC_CODEDIRECTORY, cd[:magic], "#{path}: the CodeDirectory's magic"
    cd.merge(offset: offset, slots: slots, directory: directory,
             hashes_at: offset + index[CSSLOT_CODEDIRECTORY] + cd[:hash_offset] - cd[:special_slots] * cd[:hash_size])
  end

  def test_each_is_a_bundle_of_its_processor_for_macos_11_or_older
    assert_equal CPU.keys.sort, BUNDLES.keys.sort
    BUNDLES.each do |cpu, path|
      m = mach_o(path)
      assert_equal [MH_MAGIC_64, *CPU.fetch(cpu), MH_BUNDLE],
                   [m[:magic], m[:cpu], m[:subtype] & ~CPU_SUBTYPE_MASK, m[:type]], path
      versions = m[:commands].filter_map do |cmd, body|
        if cmd == LC_BUILD_VERSION
          platform, minos = body.unpack("x8V2")
          assert_equal PLATFORM_MACOS, platform, path
          minos
        elsif cmd == LC_VERSION_MIN_MACOSX
          body.unpack1("x8V")
        end
      end
      assert_equal 1, versions.size, "#{path}: one minimum macOS version"
      # X.Y.Z as xxxx.yy.zz in one number.
      assert_operator versions.first, :<=, 11 << 16,
                      "#{path}: minimum macOS #{versions.first >> 16}.#{(versions.first >> 8) & 0xff}"
    end
  end

  def test_the_initialiser_is_the_only_export
    BUNDLES.each_value do |path|
      trie = run_tool("llvm-objdump-14", "--macho", "--exports-trie", path)
      assert_equal ["_Init_tavor_kadro_core"], trie.lines.grep(/\A0x\h+\s/).map { |l| l.split.last }, path
      assert_equal ["_Init_tavor_kadro_core"], run_tool("llvm-nm-14", "-gU", "-j", path).split, path
    end
  end

  # Every load command read: the three libraries are the only paths named,
  # each once, by LC_LOAD_DYLIB (no run path, no loader, no other library).
  def test_the_load_commands_name_the_three_libraries_and_nothing_else
    BUNDLES.each_value do |path|
      named = []
      mach_o(path)[:commands].each do |cmd, body|
        if (command = PATH_COMMANDS[cmd])
          at = body.byteslice(command[1], 4).unpack1("V")
          named << "#{command[0]} #{body.byteslice(at..).to_s.unpack1('Z*')}"
        else
          assert OTHER_COMMANDS.key?(cmd), format("%s: load command 0x%x, not one a bundle is known to hold", path, cmd)
        end
      end
      assert_equal LIBRARIES.map { |l| "LC_LOAD_DYLIB #{l}" }.sort, named.sort, "#{path}: the paths its load commands name"
    end
  end

  # The interpreter's symbols are looked up flat (in the host, which has
  # them); every other one two-level, in the library its name belongs to.
  def test_undefined_symbols_are_the_interpreters_or_the_systems
    interpreter = MacBundleTest.interpreter_symbols
    BUNDLES.each_value do |path|
      places = bindings(path)
      undefined = run_tool("llvm-nm-14", "-u", "-j", path).split
      refute_empty undefined
      strays = undefined.reject do |sym|
        at = places.fetch(sym, Set.new).to_a
        name = sym.delete_prefix("_")
        if name.match?(INTERPRETER_PREFIX)
          at == ["flat-namespace"] && interpreter.include?(name)
        elsif at.size == 1 && (pattern = FRAMEWORK_SYMBOLS[at.first])
          sym.match?(pattern)
        else
          at == ["libSystem"] && FRAMEWORK_SYMBOLS.values.none? { |pattern| sym.match?(pattern) }
        end
      end
      assert_empty strays.map { |s| "#{s} (#{places.key?(s) ? places[s].to_a.sort.join(', ') : 'not bound'})" },
                   "#{path}: undefined symbols bound where the Mac would not find them"
      # The interpreter's are there (a bundle that bound them elsewhere would fail above).
      assert_equal Set["flat-namespace"], places["_rb_define_module"], path
      assert_equal Set["libSystem"], places["_free"], path
    end
  end

  # An arm64 Mac refuses code whose signature is missing or does not match
  # it; a signature, where there is one, covers the whole file before it,
  # page by page, and is ad hoc (signed by no identity).
  def test_the_arm64_bundle_carries_an_ad_hoc_signature_of_its_pages
    BUNDLES.each do |cpu, path|
      m = mach_o(path)
      cs = code_signature(path, m)
      refute_nil cs, "#{path}: no code signature, which an arm64 Mac requires" if cpu == "arm64"
      next unless cs

      digest, kept = CS_HASHES.fetch(cs[:hash_type]) { flunk "#{path}: code signature hash type #{cs[:hash_type]}" }
      assert_equal kept, cs[:hash_size], "#{path}: the CodeDirectory's hash size"
      assert_equal CS_ADHOC, cs[:flags] & CS_ADHOC, "#{path}: an ad-hoc signature"
      assert_equal cs[:offset], cs[:code_limit], "#{path}: the signature covers the file up to itself"
      page = cs[:page_shift].zero? ? cs[:code_limit] : 1 << cs[:page_shift]
      assert_equal (cs[:code_limit] + page - 1) / page, cs[:code_slots], "#{path}: one hash per page"
      hash_of = ->(bytes) { digest.digest(bytes).byteslice(0, kept) }
      slot = ->(i) { cs[:directory].byteslice(cs[:hash_offset] + i * kept, kept) }
      wrong = (0...cs[:code_slots]).reject do |i|
        hash_of.call(m[:bytes].byteslice(i * page, [page, cs[:code_limit] - i * page].min)) == slot.call(i)
      end
      assert_empty wrong, "#{path}: pages whose hash is not the signature's (of #{cs[:code_slots]})"
      # Special slots -1, -2...: the hash of the blob of that slot, or zeros.
      (1..cs[:special_slots]).each do |k|
        expected = cs[:slots].key?(k) ? hash_of.call(cs[:slots][k]) : "\0" * kept
        assert_equal expected.unpack1("H*"), slot.call(-k).unpack1("H*"), "#{path}: special slot -#{k}"
      end
    end
  end

  # ld64.lld 16's UUID, linked on one thread (tools/zig/link-macho): XXH64
  # of the file cut into ten pieces (the UUID and the signature's hashes still
  # zeros), XXH64 of the file's name after them, XXH64 of those eleven; the
  # UUID is "LLD\xa1UU1D" and those 8 bytes with its bytes 3 and 8 swapped
  # (RFC 4122's version 3). With another number of threads, another UUID.
  def test_the_uuid_is_the_linkers_hash_of_the_contents
    assert_equal [0xef46db3751d8e999, 0x44bc2cf5ad770999],
                 [MacBundleTest.xxh64(""), MacBundleTest.xxh64("abc")], "XXH64's published values"
    uuids = BUNDLES.map do |_cpu, path|
      m = mach_o(path)
      _cmd, body, at = one_command(path, m, LC_UUID, "UUID")
      uuid = body.byteslice(8, 16)
      hashed = m[:bytes].dup
      hashed[at + 8, 16] = "\0" * 16
      if (cs = code_signature(path, m))
        hashes = (cs[:special_slots] + cs[:code_slots]) * cs[:hash_size]
        hashed[cs[:hashes_at], hashes] = "\0" * hashes
      end
      piece = (hashed.bytesize + 9) / 10
      parts = (0...hashed.bytesize).step(piece).map { |at| MacBundleTest.xxh64(hashed.byteslice(at, piece)) }
      digest = [MacBundleTest.xxh64([*parts, MacBundleTest.xxh64(File.basename(path))].pack("Q<*"))].pack("Q<")
      expected = "LLD\xa1UU1D".b + digest
      expected.setbyte(3, digest.getbyte(0))
      expected.setbyte(8, 0xa1)
      assert_equal expected.unpack1("H*"), uuid.unpack1("H*"), "#{path}: the UUID"
      uuid
    end
    assert_equal uuids.size, uuids.uniq.size, "each bundle its own UUID"
  end

  def test_no_fused_multiply_add_in_the_code
    BUNDLES.each_value do |path|
      out, status = Open3.capture2e(File.join(ROOT, "tools/fused-ops"), path)
      assert status.success?, out
    end
  end

  def test_no_path_of_the_build_machine_inside
    BUNDLES.each_value do |path|
      bytes = File.binread(path)
      PATHS.each { |p| refute_includes bytes, p, "#{path} holds #{p}" }
      refute_match %r{/(?:home|root|tmp|var|work)/}n, bytes, path
    end
  end

  def test_a_second_build_from_another_folder_is_the_same_bytes
    assert_equal BUNDLES.keys.sort, AGAIN.keys.sort
    BUNDLES.each do |cpu, path|
      refute_equal File.expand_path(path), File.expand_path(AGAIN[cpu])
      assert File.binread(path) == File.binread(AGAIN[cpu]), "#{path} and #{AGAIN[cpu]} differ"
    end
  end
end
