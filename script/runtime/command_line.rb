# The runtime's command-line handling: the switches read on the first engine
# call (--record, --replay, --eval, --test, --no-tick, --speed) and, every
# step, the script file --eval or --test named, until it has run. The
# runtime hands each of these to this object in one line.
module Lumo
  class Runtime
    class CommandLine
      # Simulation steps per due engine call (--speed).
      attr_accessor :simulation_speed

      def initialize(runtime)
        @runtime = runtime
        @simulation_speed = 1
        @arguments = nil
        @processed = false
        @eval_file = nil
        @test_file = nil
        @file_queued = false
        @no_tick = false
      end

      # The switches of the runtime's command line, parsed once.
      def arguments
        @arguments ||= CommandLine.parse(@runtime.argv, false)
      end

      # Under --no-tick (and --test) no game tick runs: the run ends once its
      # file has.
      def no_tick?
        @no_tick
      end

      # On the first engine call only: the first switch present of --record,
      # --replay, --eval and --test takes effect; --speed with any of them.
      def process
        return if @processed
        @processed = true
        cli = arguments
        if cli.key?(:speed)
          speed = cli[:speed].to_i.abs
          @simulation_speed = speed == 0 ? 1 : speed
        end
        if cli.key?(:record)
          seed = (cli[:seed] || 100).to_i
          log(2, "--record switch found. Recording will be started with a seed value of #{seed} (--seed).")
          @runtime.start_recording(seed)
        elsif cli.key?(:replay)
          file = cli[:replay] || "last_replay.txt"
          log(2, "--replay switch found. Replay will be started using file [#{file}] (--replay FILENAME) with replay speed [#{@simulation_speed}] (--speed SPEED).")
          @runtime.start_replay(file)
        elsif cli.key?(:eval)
          file = cli[:eval].to_s
          log(2, "--eval switch found. Executing code inside of #{file} before first tick executes.")
          if @runtime.ffi_file.read(file).nil?
            log(4, "File does not exist: #{file}")
            # Nothing left to wait for: a script run that cannot start fails.
            @runtime.request_quit_with_failure if cli.key?(:"no-tick")
          else
            @eval_file = file
          end
          if cli.key?(:"no-tick")
            log(2, "--no-tick switch found. Exiting.")
            @no_tick = true
          end
        elsif cli.key?(:test)
          file = cli[:test].to_s
          log(2, "--test switch found. Executing code inside of =#{file}=.")
          if @runtime.ffi_file.read(file).nil?
            log(4, "File does not exist: #{file}")
            @runtime.request_quit_with_failure
          else
            @test_file = file
            @runtime.tests.defer_start!
          end
          @no_tick = true
        end
      end

      # Every step: queues the --eval or --test file once, and when its load
      # has completed ends the run (--eval with --no-tick) or runs the tests
      # and ends it (--test).
      def tick
        file = @eval_file || @test_file
        return unless file
        unless @file_queued
          @file_queued = true
          return file_failed(file) if @no_tick && !syntax_ok?(file)
          @runtime.reload_if_needed(file, true)
          return
        end
        entry = @runtime.most_recent_reload_history(file)
        return unless entry && entry[:event] == :reload_completed
        return file_failed(file) if @no_tick && @runtime.load_failed?(file)
        if @eval_file
          return unless @no_tick
          unless @runtime.scheduled_callbacks.empty?
            log(2, "--no-tick: #{@runtime.scheduled_callbacks.size} scheduled callback(s) will not run because no game tick runs.")
          end
          @eval_file = nil
          @runtime.request_quit
        else
          @test_file = nil
          run_tests_and_quit
        end
      end

      # ---- Parsing ------------------------------------------------------------

      # Splits the line at " --"; each piece's first word is the key and the
      # rest its value (nil when empty). The first piece, when it names the
      # executable, is keyed :korvex and holds the game directory.
      def self.parse(argv, underscore_keys)
        result = {}
        pieces = argv.to_s.split(" --")
        pieces.each_with_index do |piece, index|
          words = piece.strip.split(" ")
          next if words.empty?
          key = words[0]
          value = words[1..-1].join(" ").strip
          value = nil if value.empty?
          if index == 0 && key.include?("korvex")
            value ||= "mygame"
            value = "" if value == "./"
            result[:korvex] = value
            next
          end
          key = key[2..-1] if index == 0 && key.start_with?("--")
          key = key.gsub("-", "_") if underscore_keys
          result[key.to_sym] = value
        end
        result
      end

      def self.argument(argv, name, default = nil)
        value = parse(argv, true)[name.to_s.gsub("-", "_").to_sym]
        value.nil? ? default : value
      end

      def self.argument_i(argv, name, default = 0)
        value = argument(argv, name, nil)
        value.nil? ? default : value.to_i
      end

      private

      def log(level, text)
        @runtime.ffi_misc.log("Engine", level, text)
      end

      # A script run (--eval with --no-tick, or --test) reports a broken file
      # as a failure instead of pausing and waiting for an edit.
      def syntax_ok?(file)
        return true if file.end_with?(".rbc")
        result = @runtime.ffi_mrb.parse(@runtime.ffi_file.read(file).to_s)
        return true if result == "Syntax OK"
        log(4, "** Failed to load #{file}.\n#{result}")
        false
      end

      def file_failed(file)
        log(4, "* ERROR: #{file} failed; exiting with status 1.")
        @eval_file = nil
        @test_file = nil
        @runtime.request_quit_with_failure
      end

      # A run that could not finish (the runner itself raised) is a failed
      # run; left to the usual tick handling it would pause and never quit.
      def run_tests_and_quit
        tests = @runtime.tests
        tests.start_deferred!
        tests.successful? ? @runtime.request_quit : @runtime.request_quit_with_failure
      rescue Exception => e
        log(4, @runtime.__pretty_print_exception__(e))
        @runtime.request_quit_with_failure
      end
    end
  end
end
