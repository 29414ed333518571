# The test runner. A test is a method defined at the top level whose name
# begins with "test_" (or "focus_test_", which runs the focused tests
# alone); it takes the per-tick arguments and an assertion object. Each
# test gets a fresh Args and Assert, so no state leaks from one test into
# the next or from the running game into a test. Progress and the summary
# go to the development log as an outline.
module Lumo
  class Tests
    attr_accessor :passed, :inconclusive, :failed, :is_running
    # Tests whose parameters do not fit the call; they run in no list of
    # the summary but still make a run unsuccessful.
    attr_reader :invalid_signatures

    INCONCLUSIVE_NOTE = "NOTE FOR INCONCLUSIVE TESTS: No assertion was performed in the test.\n" \
                        "Add assert.ok! at the end of the test if you are using your own assertions.\n"

    def initialize
      @passed = []
      @inconclusive = []
      @failed = []
      @invalid_signatures = []
      @is_running = false
    end

    def start
      # A test file that ends with its own start, run from the command line:
      # the command line runs the tests once the file has loaded.
      return nil if @start_deferred

      log "* TEST: lumo.test.start has been invoked."
      focused = test_methods_focused
      if !focused.empty?
        run_all(focused)
      elsif test_methods.empty?
        log_no_tests_found
      else
        run_all(test_methods)
      end
      nil
    end

    # While the command line's test file loads, a start inside the file
    # waits for the one the command line makes afterwards.
    def defer_start!
      @start_deferred = true
    end

    def start_deferred!
      @start_deferred = false
      start
    end

    def test_methods
      top_level_method_names.select { |m| m.to_s.start_with?("test_") }
    end

    def test_methods_focused
      top_level_method_names.select { |m| m.to_s.start_with?("focus_test_") }
    end

    def running?
      @is_running
    end

    # True when every test that ran passed or made no assertion.
    def successful?
      @failed.empty? && @invalid_signatures.empty?
    end

    def run_test(m)
      $serialize_state_serialization_too_large = false
      Lumo::Entity.__reset_id__!
      args = Lumo::Args.new($lumo, nil)
      assert = Lumo::Assert.new
      log_test_running(m)
      begin
        test_target.send(m, args, assert)
        if assert.assertion_performed
          log_passed(m)
        else
          log_inconclusive(m)
        end
      rescue Exception => e
        if test_signature_invalid_exception?(e, m)
          @invalid_signatures << { m: m }
          log_test_signature_incorrect(m)
        else
          mark_test_failed(m, e)
        end
      end
      nil
    end

    def log_passed(m)
      @passed << { m: m }
      log "Passed."
    end

    def log_inconclusive(m)
      @inconclusive << { m: m }
      log "Inconclusive."
    end

    def mark_test_failed(m, e)
      @failed << { m: m, e: e }
      log "Failed."
    end

    def log_test_running(m)
      log "** Running: #{m}"
    end

    def log_no_tests_found
      log "No tests were found. To create a test. Define a method\n" \
          "that begins with test_. For example:\n" \
          "#+begin_src\n" \
          "def test_game_over args, assert\n\n" \
          "end\n" \
          "#+end_src\n"
    end

    # The interpreter's argument-count error does not name the method it
    # was raised for, so its text cannot tell a test called with the wrong
    # number of arguments from one whose body called something else wrongly.
    # The test's own parameter list can.
    def test_signature_invalid_exception?(e, m)
      e.is_a?(ArgumentError) && !accepts_test_arguments?(m)
    end

    def log_test_signature_incorrect(m)
      log "TEST METHOD INVALID:",
          "I found a test method called :#{m}. But it needs to have\n" \
          "the following method signature:\n" \
          "#+begin_src\n" \
          "def #{m} args, assert\n\n" \
          "end\n" \
          "#+end_src\n" \
          "Please update the method signature to match the code above. If you\n" \
          "did not intend this to be a test method. Rename the method so it does\n" \
          "not start with \"test_\".\n"
    end

    def print_summary
      log "** Summary"
      log "*** Passed"
      log "#{@passed.length} test(s) passed."
      @passed.each { |entry| log "**** :#{entry[:m]}" }

      log "*** Inconclusive"
      log_once :assertion_ok_note, INCONCLUSIVE_NOTE unless @inconclusive.empty?
      log "#{@inconclusive.length} test(s) inconclusive."
      @inconclusive.each { |entry| log "**** :#{entry[:m]}" }

      log "*** Failed"
      log "#{@failed.length} test(s) failed."
      @failed.each do |entry|
        log "**** Test name: :#{entry[:m]}"
        log "#{failure_text(entry[:e])}\n#{__pretty_print_backtrace__(entry[:e])}"
      end
      log closing_line
    end

    # One plain line that tools reading the output can match on.
    def closing_line
      line = "#{@passed.length} passed, #{@failed.length} failed"
      line += ", #{@inconclusive.length} skipped" unless @inconclusive.empty?
      line += ", #{@invalid_signatures.length} with an invalid signature" unless @invalid_signatures.empty?
      line
    end

    private

    def run_all(names)
      @is_running = true
      names.each { |m| run_test(m) }
      print_summary
    ensure
      @is_running = false
    end

    # Top-level definitions are public methods of Object; the interpreter
    # lists them with the rest of what every object answers.
    def top_level_method_names
      Object.instance_methods
    end

    def test_target
      $top_level || Object.new
    end

    # A method the interpreter cannot describe is given the benefit of the
    # doubt: its error then counts as an ordinary failure.
    def accepts_test_arguments?(m)
      arity = test_target.method(m).arity
      arity == 2 || (arity < 0 && -arity - 1 <= 2)
    rescue StandardError
      true
    end

    def failure_text(e)
      e.message.to_s.gsub("* ERROR:", "").strip
    end
  end
end
