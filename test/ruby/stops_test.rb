require "test_helper"
require "timeout"
require "tavor/kadro/vray_stand_in"

# Calls into renderer objects contain the errors of the renderer's code, but
# pass on what stops the program or leaves the call on purpose: a thread
# kill, a timeout, Interrupt, exit, a stack overflow, NoMemoryError, throw,
# and break or return out of a block. One table of renderer calls (a grep, a
# read, a write, a name call) in vray_apply, vray_out_size and the HDRI dome
# step, each made to do every kind of thing.
class StopsTest < KadroCase
  S = Tavor::Kadro::VRayStandIn

  OUT = "SettingsOutput"
  CAM = "CameraPhysical"
  CAM_NAME = "/CameraPhysical"
  DOME = "LightDome"
  BITMAP = "BitmapBuffer"
  UVW = "UVWGenEnvironment"

  class ScriptFault < ScriptError; end

  # How long a callback that waits for a timeout, a kill or a signal waits
  # before it gives up (only a failing library lets it run that long).
  WAIT_S = 3.0
  # Renderer calls a runaway recursion may make before the callback stops
  # recursing: far above the depth at which the interpreter's stack runs out,
  # so that only a library that swallows SystemStackError reaches it.
  RECURSION_LIMIT = 20_000

  APPLY_LOG = "size 640x480, cam iso=100.0 s=64.00 f=8".freeze
  DOME_LOG = "hdri domes=1 bitmaps=1 uvw=1 file=set".freeze

  # function, renderer call that misbehaves, answer when it raises an error,
  # renderer writes made before it is reached.
  ROWS = [
    [:vray_apply, :grep, "", 0],
    [:vray_apply, :read, APPLY_LOG, 14],  # the output size is written first
    [:vray_apply, :write, APPLY_LOG, 15], # ... and the exposure switch
    [:vray_apply, :name, APPLY_LOG, 14],
    [:vray_out_size, :grep, nil, 0],
    [:vray_out_size, :read, nil, 0],
    [:hdri_dome, :grep, "hdri domes=0 bitmaps=0 uvw=0 file=set", 0],
    [:hdri_dome, :read, DOME_LOG, 0],
    [:hdri_dome, :write, DOME_LOG, 0],
    [:hdri_dome, :name, "hdri domes=1 bitmaps=0 uvw=0 file=set", 1] # after the dome switch
  ].freeze

  METHOD_OF = { grep: :grep, read: :[], write: :[]=, name: :name }.freeze

  def setup
    super
    S.define_classes
  end

  def teardown
    S.remove_classes
    super
  end

  # A fresh scene for the row with the fault `how` on its renderer call;
  # answers the call to make. The scene is @scene.
  def build(function, site, how)
    @scene = S::Scene.new
    case function
    when :vray_apply
      @scene.add(OUT, "out")
      object = @scene.add(CAM, CAM_NAME, ISO: 100.0, shutter_speed: 125.0, f_number: 8.0)
      only = :ISO
      call = -> { Native.vray_apply(@scene, { "exposure" => { "on" => true } }, 0, [640, 480]) }
    when :vray_out_size
      object = @scene.add(OUT, "out", img_width: 1920, img_height: 1080)
      only = :img_height
      call = -> { Native.vray_out_size(@scene) }
    when :hdri_dome
      # No link: bitmap and UVW object are found by the dome's name.
      object = @scene.add(DOME, "Dome")
      @scene.add(BITMAP, "Dome map")
      @scene.add(UVW, "Dome uvw")
      only = site == :read ? :dome_tex : :use_dome_tex
      call = -> { Native.vray_apply(@scene, { "hdri" => { "on" => true, "file" => __FILE__ } }, 0, nil) }
    end
    target = site == :grep ? @scene : object
    target.fail_on(METHOD_OF.fetch(site), how, only: (only if %i[read write].include?(site)))
    call
  end

  # The writes made, comparable across scenes: object, parameter, value, class.
  def journal = @scene.journal.map { |o, p, v| [o.inspect, p, v, v.class] }

  # Waits (sleeping) until the block is true or WAIT_S have passed.
  def wait_until(limit = WAIT_S)
    deadline = Process.clock_gettime(Process::CLOCK_MONOTONIC) + limit
    sleep 0.005 until yield || Process.clock_gettime(Process::CLOCK_MONOTONIC) > deadline
  end

  # What a call did: [:returned, answer] or [:raised, exception].
  def outcome
    [:returned, yield]
  rescue Exception => e # rubocop:disable Lint/RescueException
    [:raised, e]
  end

  # The writes of each row when its call raises a StandardError (made with
  # GC.stress off: they are only the reference).
  def contained_journals
    KadroTest.without_stress do
      ROWS.to_h do |function, site, answer, _|
        call = build(function, site, :raise)
        assert_equal [:returned, answer], outcome(&call), "#{function} #{site}"
        [[function, site], journal]
      end
    end
  end

  # The rows a test runs: all of them, or under GC.stress (where one call
  # takes about a second) the few it names, chosen so that the tests of the
  # stress pass together still reach every function and every kind of call.
  def rows(*stressed)
    KadroTest::GC_CHECK ? ROWS.values_at(*stressed) : ROWS
  end

  # Yields each row with its label and the writes that a jump at its renderer
  # call must leave made.
  def each_row(*stressed)
    reference = contained_journals
    rows(*stressed).each do |function, site, _, before|
      yield function, site, "#{function} #{site}", reference[[function, site]].first(before)
    end
  end

  # ---- Errors of the renderer's code are contained ---------------------------

  def test_errors_of_the_callback_are_contained_and_leave_dollar_bang_alone
    reference = contained_journals
    kinds = {
      "StandardError" => :raise, "Exception" => :exception,
      "ScriptError" => -> { raise ScriptFault, "load failed" },
      "UncaughtThrowError" => -> { throw :nobody_catches_this }
    }
    rows(9).each do |function, site, answer, _|
      kinds.each do |kind, how|
        row = "#{kind} from #{function} #{site}"
        call = build(function, site, how)
        assert_equal [:returned, answer], outcome(&call), row
        assert_nil $!, row
        assert_equal reference[[function, site]], journal, row

        # Called while the caller handles an exception of its own.
        call = build(function, site, how)
        begin
          raise ArgumentError, "the caller's own"
        rescue ArgumentError => own
          assert_equal [answer], [call.()], row
          assert_same own, $!, row
        end
      end
    end
  end

  # ---- What is not an error goes on --------------------------------------------

  def test_throw_reaches_its_catch
    each_row(0, 6) do |function, site, row, written|
      tag = Object.new
      call = build(function, site, -> { throw tag, :caught })
      assert_equal :caught, catch(tag) { call.() || :not_thrown }, row
      assert_equal written, journal, row
    end
  end

  # The block is the callback; a break in it ends this method.
  def call_with_callback(function, site, &callback)
    build(function, site, callback).call
    :not_broken
  end

  # A proc's return ends this method.
  def call_with_returning_proc(function, site)
    build(function, site, proc { return :returned }).call
    :not_returned
  end

  def test_break_and_return_out_of_a_block_leave_the_call
    each_row(3) do |function, site, row, written|
      assert_equal :broken, call_with_callback(function, site) { break :broken }, row
      assert_equal written, journal, row
      assert_equal :returned, call_with_returning_proc(function, site), row
      assert_equal written, journal, row
    end
  end

  def test_exceptions_that_stop_the_program_reach_the_caller
    each_row(4, 5) do |function, site, row, written|
      [
        [-> { exit 3 }, SystemExit, ->(e) { e.status == 3 }],
        [-> { raise SignalException, "TERM" }, SignalException, ->(e) { e.signo == Signal.list["TERM"] }],
        [-> { raise NoMemoryError, "stand-in" }, NoMemoryError, ->(e) { e.message == "stand-in" }]
      ].each do |how, klass, same|
        kind, e = outcome(&build(function, site, how))
        assert_equal :raised, kind, "#{klass} from #{row}"
        assert_instance_of klass, e, row
        assert same.(e), "#{klass} from #{row}: #{e.inspect}"
        assert_equal written, journal, row
      end
    end
  end

  # Ctrl-C: the signal arrives while the callback waits, as Interrupt.
  def test_an_interrupt_signal_reaches_the_caller
    previous = trap(:INT, "DEFAULT") # Ruby's own handler: raise Interrupt in the main thread
    each_row(1) do |function, site, row, written|
      call = build(function, site, lambda {
        Process.kill(:INT, Process.pid)
        wait_until { false }
      })
      kind, e = outcome(&call)
      assert_equal [:raised, Interrupt], [kind, e.class], row
      assert_equal written, journal, row
    end
  ensure
    trap(:INT, previous)
  end

  def test_a_killed_thread_ends_inside_the_call
    each_row(7) do |function, site, row, written|
      reached = finished = false
      call = build(function, site, lambda {
        reached = true
        wait_until { false } # until killed
      })
      thread = Thread.new do
        call.()
        finished = true
      end
      thread.report_on_exception = false
      wait_until { reached }
      assert reached, row
      thread.kill
      refute_nil thread.join(WAIT_S), "#{row}: the thread did not end"
      refute finished, "#{row}: the thread went on after the kill"
      assert_equal written, journal, row
    end
  end

  def test_a_timeout_fires_inside_the_call
    each_row(2, 8) do |function, site, row, written|
      call = build(function, site, -> { wait_until { false } })
      kind, e = outcome { Timeout.timeout(0.2) { call.() } }
      assert_equal [:raised, Timeout::Error], [kind, e.class], row
      # Under GC.stress the timeout may fire before the callback is reached.
      assert_equal written.first(journal.size), journal, row
    end
  end

  # A renderer call that calls the library again, without end: the stack
  # runs out and SystemStackError reaches the outermost caller. Every row,
  # also in the stress pass: the calls run with GC.stress off (see below).
  def test_runaway_recursion_ends_in_system_stack_error
    each_row(*ROWS.each_index) do |function, site, row, _|
      calls = 0
      call = nil
      recurse = lambda do
        calls += 1
        call.() if calls < RECURSION_LIMIT
      end
      call = build(function, site, recurse)
      # Thousands of nested calls, each collecting at every allocation under
      # GC.stress, would take minutes; the jump itself allocates nothing. Only
      # the class is kept: the exception holds thousands of frames.
      got = KadroTest.without_stress do
        kind, e = outcome(&call)
        [kind, e.class]
      end
      assert_equal [:raised, SystemStackError], got, row
      assert_operator calls, :<, RECURSION_LIMIT, "#{row}: the recursion went on past the overflow"
    end
  end
end
