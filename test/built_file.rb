# What a built library file exports and holds, read the platform's way: ELF
# through binutils (nm, strip) on Linux, PE by reading its headers here on
# Windows, where no binutils run.
require "open3"
require "rbconfig"
require "tmpdir"

module KadroTest
  module BuiltFile
    module_function

    # Names of the symbols the library exports.
    def exports(path)
      return PE.new(File.binread(path)).exports if KadroTest::WINDOWS

      out, status = Open3.capture2(binutil("nm"), "-D", "--defined-only", path)
      raise "nm failed on #{path}" unless status.success?
      own = out.lines.map(&:split).select { |f| f.size == 3 && f[1] =~ /[TWDBRVi]/ }.map(&:last)
      own - %w[_init _fini _edata _end __bss_start]
    end

    # The bytes that a stripped copy keeps: without the symbol table.
    def stripped_bytes(path)
      return PE.new(File.binread(path)).section_bytes if KadroTest::WINDOWS

      Dir.mktmpdir do |dir|
        stripped = File.join(dir, "stripped.so")
        raise "strip failed on #{path}" unless system(binutil("strip"), "-o", stripped, path)
        File.binread(stripped)
      end
    end

    # A binutils program that reads the library's processor's code: the cross
    # tools' name first (under emulation the build machine's own tools may
    # know no arm64), else the plain one.
    def binutil(name)
      cross = "#{RbConfig::CONFIG['host_cpu']}-linux-gnu-#{name}"
      found = ENV.fetch("PATH", "").split(File::PATH_SEPARATOR).any? { |d| File.executable?(File.join(d, cross)) }
      found ? cross : name
    end

    # The few parts of a PE32+ file (a Windows DLL) that the checks read (here,
    # and on Linux for the Windows build no interpreter here loads).
    class PE
      Section = Struct.new(:name, :virtual_size, :virtual_address, :raw_size, :raw_offset)
      # One entry of the exception table (.pdata): a function's code and its unwind information.
      RuntimeFunction = Struct.new(:begin_rva, :end_rva, :unwind_rva)

      # Where the COFF header is in the file; its processor (IMAGE_FILE_MACHINE_*)
      # and characteristics (IMAGE_FILE_*); the address the file is linked for;
      # the export table's RVA; the sections.
      attr_reader :coff_offset, :machine, :characteristics, :image_base, :export_rva, :sections

      def initialize(bytes)
        @bytes = bytes
        pe = u32(0x3C)
        raise "not a PE file" unless bytes.byteslice(pe, 4) == "PE\0\0".b
        coff = @coff_offset = pe + 4
        @machine = u16(coff)
        count = u16(coff + 2)
        @characteristics = u16(coff + 18)
        optional = coff + 20
        raise "not PE32+" unless u16(optional) == 0x20B
        @image_base = u64(optional + 24)
        # Data directory k: [rva, size].
        directory = ->(k) { [u32(optional + 112 + 8 * k), u32(optional + 112 + 8 * k + 4)] }
        @export_rva = directory.(0).first # the export table
        @import_rva = directory.(1).first # the import table
        @exception_rva, @exception_size = directory.(3) # .pdata
        @tls_rva = directory.(9).first # the thread-local storage directory
        @delay_import_rva = directory.(13).first # the delay-load import table
        first = optional + u16(coff + 16)
        @sections = Array.new(count) do |i|
          h = first + 40 * i
          Section.new(bytes.byteslice(h, 8).delete("\0"), u32(h + 8), u32(h + 12), u32(h + 16), u32(h + 20))
        end
      end

      # The names the export table gives its functions.
      def exports
        return [] if @export_rva.zero?
        dir = file_offset(@export_rva)
        names = file_offset(u32(dir + 32))
        Array.new(u32(dir + 24)) { |i| c_string(file_offset(u32(names + 4 * i))) }
      end

      # How many functions the export table holds, named or reachable by number only.
      def exported_functions = @export_rva.zero? ? 0 : u32(file_offset(@export_rva) + 20)

      # The DLLs the file imports from, each with the names of its functions
      # (an import by number as "#<ordinal>"), in the table's order.
      def imports
        import_slots.values.group_by(&:first).transform_values { |slots| slots.map(&:last) }
      end

      # Each imported function by the address (RVA) of the word the loader
      # writes its address into: [DLL, function].
      def import_slots
        return {} if @import_rva.zero?
        result = {}
        (0..).each do |i|
          entry = file_offset(@import_rva) + 20 * i
          lookup, name, thunks = u32(entry), u32(entry + 12), u32(entry + 16)
          break if name.zero?
          dll = c_string(file_offset(name))
          table = file_offset(lookup.zero? ? thunks : lookup)
          (0..).each do |j|
            thunk = u64(table + 8 * j)
            break if thunk.zero?
            result[thunks + 8 * j] = [dll, thunk[63] == 1 ? "##{thunk & 0xFFFF}" : c_string(file_offset(thunk & 0x7FFFFFFF) + 2)]
          end
        end
        result
      end

      # The exception table: every function that is not a leaf, with its unwind information.
      def runtime_functions
        return [] if @exception_rva.zero?
        at = file_offset(@exception_rva)
        Array.new(@exception_size / 12) { |i| RuntimeFunction.new(u32(at + 12 * i), u32(at + 12 * i + 4), u32(at + 12 * i + 8)) }
      end

      # The functions Windows calls for every thread that starts or ends, and
      # when the file is loaded and unloaded (TLS callbacks), as RVAs.
      def tls_callbacks
        return [] if @tls_rva.zero?
        list = u64(file_offset(@tls_rva) + 24) - @image_base
        (0..).lazy.map { |i| u64(file_offset(list + 8 * i)) }.take_while(&:positive?).map { |va| va - @image_base }.to_a
      end

      # n bytes from the given RVA on.
      def bytes_at(rva, n) = @bytes.byteslice(file_offset(rva), n)

      # Where in the file the byte at an RVA is.
      def file_offset(rva)
        s = @sections.find { |x| rva >= x.virtual_address && rva < x.virtual_address + [x.virtual_size, x.raw_size].max }
        raise format("RVA 0x%x is in no section", rva) unless s
        rva - s.virtual_address + s.raw_offset
      end

      # Whether the file names DLLs to be loaded on first use (which the import table does not show).
      def delay_imports? = !@delay_import_rva.zero?

      # Every section's data, in file order; the COFF symbol table is outside them.
      def section_bytes
        @sections.map { |s| @bytes.byteslice(s.raw_offset, s.raw_size) }.join
      end

      private

      def u16(at) = @bytes.byteslice(at, 2).unpack1("v")
      def u32(at) = @bytes.byteslice(at, 4).unpack1("V")
      def u64(at) = @bytes.byteslice(at, 8).unpack1("Q<")
      def c_string(at) = @bytes.byteslice(at, 256)[/\A[^\0]*/]

    end
  end
end
