# The script layer's own measure of the simulation step rate: steps per
# second over a sliding window of the most recent steps, with a warning (and
# diagnostics) when a game's rate drops below 40 and does not recover. The
# engine's own rates arrive separately through current_fps.
#
# The window is measured on a clock with sub-second resolution: an average
# of whole-second differences since the last reset reads far too low for
# seconds after every reset (a steady 60 read 14 at tick 15 and 50 at tick
# 300), because the steps before the first second boundary count without
# their time.
module Lumo
  class Runtime
    module Framerate
      # Steps that only accumulate after a reset: two seconds at 60.
      WARMUP_STEPS = 120
      WARNING_BELOW = 40
      # No warning while a game is starting up.
      QUIET_GAME_TICKS = 600
      # Averages above this read as a full 60.
      FULL_RATE_ABOVE = 58
      # The sliding window: one second of steps at 60.
      WINDOW_STEPS = 60

      def framerate_init
        @tick_time = framerate_clock
      end

      # Window, count and previous average go back to zero; last_framerate,
      # the level the next warning has to go below, stays. The stamp of the
      # last step goes too: the time between it and the next step (a pause,
      # a reload) is not part of the new measurement.
      def reset_framerate_calculation
        @tick_speed_sum = 0
        @tick_speed_count = 0
        @previous_framerate = 0
        @tick_time = nil
        @step_durations = []
        @step_cursor = 0
      end

      # One measurement per simulation step, after the game's tick.
      def check_framerate
        log_requested_framerate_diagnostics if @framerate_diagnostics_requested
        if @paused
          reset_framerate_calculation
          return
        end
        now = framerate_clock
        measure_framerate_step(now) if @tick_time
        @tick_time = now
      rescue StandardError
        reset_framerate_calculation
      end

      # Steps in the window over the seconds they took.
      def current_framerate
        return 60 unless @tick_speed_sum && @step_durations

        # To the hundredth: rounding noise in the window's sum must not make
        # a steady rate look like a new low.
        rate = (@step_durations.length / @tick_speed_sum.to_f).round(2)
        return 60 if rate.nan? || rate.infinite? || rate > FULL_RATE_ABOVE

        rate
      rescue StandardError
        60
      end

      def delta_framerate
        current_framerate - (@previous_framerate || 0)
      end

      # A rate that has not risen since the previous step counts as still
      # dropping: a game held steadily at 30 is warned about once.
      def framerate_below_threshold?
        @last_framerate ||= 60
        rate = current_framerate
        rate < @last_framerate && rate < WARNING_BELOW && (@previous_framerate || 0) >= rate &&
          Kernel.tick_count > QUIET_GAME_TICKS
      end

      def framerate_diagnostics
        @framerate_diagnostics_requested = true
      end

      def current_framerate_raw
        raise "  * ERROR:\n  current_framerate_raw has been deprecated, use current_framerate instead.\n\n"
      end

      private

      # Seconds of the wall clock to the microsecond: the one reading a step
      # costs.
      def framerate_clock
        Time.now.to_f
      end

      def measure_framerate_step(now)
        @tick_speed_count += 1
        # A wall clock set back does not count as time going backwards.
        elapsed = now - @tick_time
        elapsed = 0 if elapsed < 0
        record_step_duration(elapsed)
        return unless @tick_speed_count > WARMUP_STEPS

        # While the rate slides down every step is a new low; one warning a
        # window is enough to say so.
        @steps_since_warning = (@steps_since_warning || WINDOW_STEPS) + 1
        if @steps_since_warning > WINDOW_STEPS && framerate_below_threshold?
          @steps_since_warning = 0
          @last_framerate = current_framerate
          log(framerate_warning_message) if framerate_warning_wanted?
        end
        @previous_framerate = current_framerate
      end

      # The window's sum moves by the step that enters and the one that
      # leaves; once per turn of the ring it is added up afresh so that
      # rounding cannot accumulate.
      def record_step_duration(elapsed)
        if @step_durations.length < WINDOW_STEPS
          @step_durations << elapsed
          @tick_speed_sum += elapsed
          return
        end
        @tick_speed_sum += elapsed - @step_durations[@step_cursor]
        @step_durations[@step_cursor] = elapsed
        @step_cursor = (@step_cursor + 1) % WINDOW_STEPS
        @tick_speed_sum = @step_durations.inject(0) { |sum, d| sum + d } if @step_cursor == 0
      end

      # Not over the console, not in a replay (which runs at its own pace),
      # and not when the developer turned the log off.
      def framerate_warning_wanted?
        return false if @console.visible?
        return false if @recording.is_replaying?

        log_level == :on
      end

      def log_requested_framerate_diagnostics
        log("=" * 32)
        @framerate_diagnostics_requested = false
        log(framerate_get_diagnostics) if game_window_has_focus?
      end

      def game_window_has_focus?
        args.inputs.keyboard.has_focus
      end
    end

    include Framerate
  end
end
