# How an unwinding that Windows drives meets the library's frames, read from
# the DLL itself: its exception table (.pdata), each function's unwind
# information and, where GCC's C++ handler is named there, the exception
# table GCC wrote for the function (its LSDA, in the Itanium C++ ABI's
# format, kept in the handler's data), and the code (objdump's disassembly).
#
# A Ruby made with MSVC raises with MSVC's longjmp, which on x64 calls
# RtlUnwindEx: every frame between the raise and the rb_protect (or the
# interpreter's own frame) that catches it is unwound, and the handler its
# unwind information names is called for it. For a frame of GCC's code that
# handler is __gxx_personality_seh0, that is libgcc's _GCC_specific_handler,
# which in the libgcc linked in answers "continue" at once for an unwinding
# whose code is not GCC's own (WindowsHostDllTest pins that in its code): the
# frame is passed as one without a handler. Should a libgcc hand such an
# unwinding to the C++ personality instead (as a forced unwinding), the
# function's call-site table would decide what happens at the frame's call:
#
# - in an entry without a landing pad: the frame is left as it is, the
#   unwinding goes on;
# - in an entry with a landing pad: the pad runs (destructors), and then the
#   unwinding goes on from there (_Unwind_Resume), unless the pad's actions
#   hold a catch (...) or an exception filter (a throw list), which take the foreign
#   unwinding for their own, or unless the pad ends in std::terminate (a
#   cleanup inside a noexcept function);
# - in no entry: std::terminate, the host ends.
#
# sites() reads what each call that may raise would meet.
require "open3"
require "set"

module KadroTest
  module Unwind
    # A call instruction: its address and the one after it (the return
    # address), the function (symbol) it is in, and its target: [:import, DLL,
    # name], [:code, address] or [:unknown, operand].
    Call = Struct.new(:address, :return_address, :symbol, :target, :tail)

    # Where the unwinding stands at one call that may raise: what the frame's
    # handler does there (:goes_on, :terminates, :catches, :cleanup_then_terminates,
    # :unknown_handler), with the call-site entry found.
    Site = Struct.new(:call, :raises_through, :outcome, :entry) do
      def to_s
        format("%s at 0x%x calls %s (%s): the unwinding %s", call.symbol, call.address, raises_through,
               entry ? entry.inspect : "in no call-site entry", OUTCOMES.fetch(outcome))
      end
    end

    OUTCOMES = { goes_on: "goes on", terminates: "ends in std::terminate",
                 catches: "is taken by a catch (...) or an exception filter",
                 cleanup_then_terminates: "runs a cleanup that does not hand it on (std::terminate)",
                 unknown_handler: "meets a handler other than GCC's C++ one" }.freeze

    # One entry of a call-site table, its addresses relative to the function's
    # start; length_rva: where its length is written.
    Entry = Struct.new(:start, :length, :landing_pad, :action, :length_rva) do
      def inspect = format("call-site entry +0x%x..+0x%x, landing pad %s, action %d", start, start + length,
                           landing_pad.zero? ? "none" : format("+0x%x", landing_pad), action)
    end

    # A function's LSDA: its call-site entries, and for each action (1-based
    # offset into the action table) the filters of its chain.
    Lsda = Struct.new(:entries, :filters_of, :catch_all_filters)

    TERMINATE = /\A(_ZSt9terminatev|__cxa_call_terminate|_ZN10__cxxabiv111__terminateEPFvvE|abort)\z/
    RESUME = "_Unwind_Resume"

    module_function

    def uleb(bytes, at)
      value = shift = 0
      loop do
        byte = bytes.getbyte(at)
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        return [value, at] if byte < 0x80
      end
    end

    def sleb(bytes, at)
      value, after = uleb(bytes, at)
      bits = 7 * (after - at)
      value -= 1 << bits if value[bits - 1] == 1
      [value, after]
    end

    # The LSDA GCC keeps right after the handler's address in the unwind
    # information (its handler data), read from its bytes (at the RVA given).
    # Only the encodings GCC writes for Windows x64 are read; any other stops
    # the check.
    def lsda(bytes, rva)
      raise format("an LSDA with a landing-pad base (encoding 0x%02x)", bytes.getbyte(0)) unless bytes.getbyte(0) == 0xFF
      ttype_encoding = bytes.getbyte(1)
      at = 2
      type_table_end = nil
      unless ttype_encoding == 0xFF
        raise format("type table encoding 0x%02x", ttype_encoding) unless ttype_encoding == 0x9B # indirect pcrel sdata4
        offset, at = uleb(bytes, at)
        type_table_end = at + offset
      end
      raise format("call-site encoding 0x%02x", bytes.getbyte(at)) unless bytes.getbyte(at) == 0x01 # uleb128
      length, at = uleb(bytes, at + 1)
      actions = at + length
      entries = []
      while at < actions
        start, length_at = uleb(bytes, at)
        length, at = uleb(bytes, length_at)
        landing_pad, at = uleb(bytes, at)
        action, at = uleb(bytes, at)
        entries << Entry.new(start, length, landing_pad, action, rva + length_at)
      end
      filters_of = Hash.new do |h, action|
        chain = []
        record = actions + action - 1
        loop do
          filter, disp_at = sleb(bytes, record)
          chain << filter
          disp, = sleb(bytes, disp_at)
          break if disp.zero?
          record = disp_at + disp
        end
        h[action] = chain
      end
      # A catch (...) is a filter whose type entry is null (4 bytes each, counted back from the table's end).
      catch_all = lambda do |filter|
        filter.positive? && bytes.byteslice(type_table_end - 4 * filter, 4).unpack1("l<").zero?
      end
      Lsda.new(entries, filters_of, catch_all)
    end

    # The code of the file as objdump disassembles it: for each call and jump
    # its target. A call through a register is followed back to the load of
    # an import's address into that register, within the same function.
    class Code
      Instruction = Struct.new(:address, :mnemonic, :operands, :comment_address, :symbol)

      attr_reader :symbols, :instructions

      def initialize(path, pe)
        out, status = Open3.capture2("x86_64-w64-mingw32-objdump", "-d", "--no-show-raw-insn", "-w", path)
        raise "objdump failed on #{path}" unless status.success?
        base = pe.image_base
        @slots = pe.import_slots.to_h { |rva, import| [base + rva, import] }
        @symbols = [] # [address, name], in address order
        @instructions = []
        out.each_line do |line|
          if (m = line.match(/\A([0-9a-f]+) <(.+)>:$/))
            @symbols << [m[1].hex, m[2]]
          elsif (m = line.match(/\A\s+([0-9a-f]+):\t(\S+)\s*(.*)$/))
            comment = m[3][/#\s+([0-9a-f]+)\b/, 1]&.hex
            @instructions << Instruction.new(m[1].hex, m[2], m[3].sub(/\s*#.*/, ""), comment, @symbols.last&.last)
          end
        end
        raise "objdump found hardly any code in #{path}" if @instructions.size < 1000
        @address_of = @symbols.to_h { |a, n| [n, a] }
      end

      def address_of(name) = @address_of.fetch(name)

      # The symbol whose code holds the address.
      def symbol_at(address)
        i = @symbols.bsearch_index { |a, _| a > address }
        i = @symbols.size if i.nil?
        i.zero? ? nil : @symbols[i - 1].last
      end

      # Every call and jump out of its own symbol (a tail call), each with its target.
      def calls
        @calls ||= begin
          found = []
          last_load = {} # register => import slot, within the current symbol
          @instructions.each_with_index do |ins, i|
            last_load.clear if i.positive? && @instructions[i - 1].symbol != ins.symbol
            if ins.mnemonic.start_with?("mov") && ins.operands.match?(/\A0x\h+\(%rip\),%(\w+)\z/) && @slots[ins.comment_address]
              last_load[ins.operands[/%(\w+)\z/, 1]] = ins.comment_address
              next
            end
            next unless %w[call jmp].include?(ins.mnemonic)
            target =
              if ins.operands.match?(/\A\*0x\h+\(%rip\)\z/) && @slots[ins.comment_address]
                [:import, *@slots[ins.comment_address]]
              elsif (m = ins.operands.match(/\A\*%(\w+)\z/)) && last_load[m[1]]
                [:import, *@slots[last_load[m[1]]]]
              elsif (m = ins.operands.match(/\A(\h+) </))
                [:code, m[1].hex]
              else
                [:unknown, ins.operands]
              end
            tail = ins.mnemonic == "jmp"
            # A jump inside its own symbol, or through a table of its own, is a branch.
            next if tail && target[0] == :code && symbol_at(target[1]) == ins.symbol
            next if tail && target[0] == :unknown
            following = @instructions[i + 1]&.address || ins.address + 1
            found << Call.new(ins.address, following, ins.symbol, target, tail)
          end
          found
        end
      end

      # Those calls, by the symbol they are made from.
      def calls_by_symbol = @calls_by_symbol ||= calls.group_by(&:symbol)

      # The names of the functions called on the paths from an address on:
      # jumps followed, both ways of a conditional one, up to a return, a
      # call that does not come back or a jump through a register; nil where
      # the walk takes more than `limit` instructions.
      def called_from(address, limit: 2000)
        @index ||= @instructions.each_with_index.to_h { |x, i| [x.address, i] }
        todo = [address]
        seen = Set.new
        names = Set.new
        until todo.empty?
          i = @index[todo.pop]
          while i && seen.add?(i)
            return nil if seen.size > limit
            ins = @instructions[i]
            direct = ins.operands[/\A(\h+) </, 1]&.hex
            case ins.mnemonic
            when "call"
              name = direct ? symbol_at(direct) : ins.operands
              names << name
              break if name == RESUME || name.match?(TERMINATE)
            when "jmp"
              todo << direct if direct
              break
            when /\Aj/ then todo << direct if direct
            when /\Aret/, "ud2", "int3" then break
            end
            i += 1
          end
        end
        names
      end
    end

    # Symbols that may raise a Ruby exception: those that call (or jump to)
    # an interpreter function that can raise, directly or through others; and
    # those of the library's own code that call through a pointer no import
    # stands behind (a Ruby function could). The C and C++ runtimes' own calls
    # through pointers (new-handler, terminate handler, exit table) reach no
    # Ruby function.
    def raising_symbols(code, interpreter:, non_raising:, own:)
      raising = {}
      by_symbol = code.calls_by_symbol
      loop do
        grown = false
        by_symbol.each do |symbol, calls|
          next if raising.key?(symbol)
          why = calls.lazy.map { |c| raises_through(c, code, raising, interpreter, non_raising, own) }.find(&:itself)
          next unless why
          raising[symbol] = why
          grown = true
        end
        return raising unless grown
      end
    end

    # What a call may raise through: the interpreter function it calls, or the
    # symbol it calls that may raise; nil if it cannot raise.
    def raises_through(call, code, raising, interpreter, non_raising, own)
      kind, a, b = call.target
      case kind
      when :import then a.casecmp?(interpreter) && !non_raising.include?(b) ? b : nil
      when :code
        callee = code.symbol_at(a)
        raising.key?(callee) ? callee : nil
      else own.include?(call.symbol) ? "a pointer (#{a})" : nil
      end
    end

    # What the given symbols reach by their calls and jumps, directly or
    # through others (calls through pointers not followed): the symbols, and
    # the imported functions.
    def reached(code, from)
      by_symbol = code.calls_by_symbol
      symbols = Set.new
      imports = Set.new
      todo = from.to_a
      until todo.empty?
        symbol = todo.pop
        next unless symbols.add?(symbol)
        (by_symbol[symbol] || []).each do |call|
          kind, a, b = call.target
          todo << code.symbol_at(a) if kind == :code
          imports << b if kind == :import
        end
      end
      { symbols: symbols, imports: imports }
    end

    # Every call that may raise, in a function whose frame has a handler, with
    # what its handler does when an unwinding comes through there.
    def sites(pe, code, interpreter:, non_raising:, own:)
      raising = raising_symbols(code, interpreter: interpreter, non_raising: non_raising, own: own)
      base = pe.image_base
      personality = code.address_of("__gxx_personality_seh0") - base
      calls = code.calls.reject(&:tail)
      pe.runtime_functions.flat_map do |fn|
        info = pe.bytes_at(fn.unwind_rva, 4).unpack("C4")
        flags = info[0] >> 3
        raise format("chained unwind information at 0x%x", base + fn.begin_rva) if flags & 4 != 0
        next [] if flags & 3 == 0 # no handler: the unwinding passes the frame

        handler_at = fn.unwind_rva + 4 + 2 * ((info[2] + 1) & ~1)
        handler = pe.bytes_at(handler_at, 4).unpack1("V")
        lsda = handler == personality ? lsda(pe.bytes_at(handler_at + 4, 4096), handler_at + 4) : nil
        first, last = base + fn.begin_rva, base + fn.end_rva
        calls.select { |c| c.address >= first && c.address < last }.filter_map do |call|
          through = raises_through(call, code, raising, interpreter, non_raising, own)
          next unless through
          next Site.new(call, through, :unknown_handler, nil) unless lsda

          # The personality looks up the byte before the return address.
          ip = call.return_address - 1 - first
          entry = lsda.entries.find { |e| ip >= e.start && ip < e.start + e.length }
          Site.new(call, through, outcome(entry, lsda, code, first), entry)
        end
      end
    end

    def outcome(entry, lsda, code, function_start)
      return :terminates if entry.nil?
      return :goes_on if entry.landing_pad.zero?

      unless entry.action.zero?
        filters = lsda.filters_of[entry.action]
        return :catches if filters.any? { |f| f.negative? || lsda.catch_all_filters.call(f) }
        # Typed catches only: no C++ type matches a foreign unwinding, the pad is not entered.
        return :goes_on unless filters.include?(0)
      end
      # A cleanup: its destructors run, then it must hand the unwinding on.
      called = code.called_from(function_start + entry.landing_pad)
      called&.include?(RESUME) && called.none? { |n| n.match?(TERMINATE) } ? :goes_on : :cleanup_then_terminates
    end
  end
end
