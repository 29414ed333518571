# The script layer's own measure of the simulation step rate: an average of
# steps per wall-clock second since the calculation was last reset, with a
# warning (and diagnostics) when a game's average drops below 40 and keeps
# dropping. The engine's own rates arrive separately through current_fps.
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

      def framerate_init
        @tick_time = framerate_clock
      end

      # Sum, count and previous average go back to zero; last_framerate, the
      # level the next warning has to go below, stays. The stamp of the last
      # step goes too: the time between it and the next step (a pause, a
      # reload) is not part of the new measurement.
      def reset_framerate_calculation
        @tick_speed_sum = 0
        @tick_speed_count = 0
        @previous_framerate = 0
        @tick_time = nil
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

      def current_framerate
        return 60 unless @tick_speed_sum && @tick_speed_count

        rate = 100.0 / ((@tick_speed_sum.to_f / @tick_speed_count) * 100)
        return 60 if rate.nan? || rate.infinite? || rate > FULL_RATE_ABOVE

        rate
      rescue StandardError
        60
      end

      def delta_framerate
        current_framerate - (@previous_framerate || 0)
      end

      def framerate_below_threshold?
        @last_framerate ||= 60
        rate = current_framerate
        rate < @last_framerate && rate < WARNING_BELOW && (@previous_framerate || 0) > rate &&
          Kernel.tick_count > QUIET_GAME_TICKS
      end

      def framerate_diagnostics
        @framerate_diagnostics_requested = true
      end

      def current_framerate_raw
        raise "  * ERROR:\n  current_framerate_raw has been deprecated, use current_framerate instead.\n\n"
      end

      private

      # Whole seconds of the wall clock: the one reading a step costs.
      def framerate_clock
        Time.now.to_i
      end

      def measure_framerate_step(now)
        @tick_speed_count += 1
        # A wall clock set back does not count as time going backwards.
        elapsed = now - @tick_time
        @tick_speed_sum += elapsed if elapsed > 0
        return unless @tick_speed_count > WARMUP_STEPS

        if framerate_below_threshold?
          @last_framerate = current_framerate
          log(framerate_warning_message) if framerate_warning_wanted?
        end
        @previous_framerate = current_framerate.floor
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
