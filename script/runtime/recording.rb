# The runtime's recording and replay operations, forwarded to its
# Lumo::Recording, and the overlay that shows the replayed mouse.
module Lumo
  class Runtime
    def start_recording(seed_value)
      hide_console
      @recording.start_recording(seed_value)
    end

    def stop_recording(file_name = nil)
      @recording.stop_recording(file_name)
    end

    def cancel_recording
      @recording.cancel
    end

    def start_replay(file_name = nil)
      file_name ||= Lumo::Recording::LAST_REPLAY_FILE
      hide_console unless read_file(file_name).nil?
      @recording.start_replay(file_name)
    end

    def stop_replay
      @recording.stop_replay
    end

    def record_input_history(name, value_1, value_2, value_count, clear_cache = false)
      @recording.record_input_history(name, value_1, value_2, value_count, clear_cache)
    end

    def stage_replay_values
      @recording.stage_replay_values
    end

    # How long the ring around a replayed click grows, in ticks.
    REPLAY_CLICK_TICKS = 12

    # While replaying: a small square on the mouse and, for a moment after
    # each click, a ring growing around where it was.
    def render_replay_mouse
      return unless @recording.is_replaying?

      mouse = args.inputs.mouse
      @replay_click = { at: Kernel.tick_count, x: mouse.x, y: mouse.y } if mouse.click
      borders = args.outputs.borders
      borders << centred_square(mouse.x, mouse.y, 10, 0, 255)
      borders << centred_square(mouse.x, mouse.y, 12, 255, 255)
      click = @replay_click
      return unless click

      elapsed = Kernel.tick_count - click[:at]
      if elapsed > REPLAY_CLICK_TICKS || elapsed < 0
        @replay_click = nil
        return
      end
      progress = elapsed.to_f / REPLAY_CLICK_TICKS
      opacity = (255 * progress).to_i
      borders << centred_square(click[:x], click[:y], 40 * progress, 0, opacity)
      borders << centred_square(click[:x], click[:y], 42 * progress, 255, opacity)
    end

    private

    def centred_square(x, y, side, grey, opacity)
      { x: x.to_f - side / 2.0, y: y.to_f - side / 2.0, w: side, h: side,
        r: grey, g: grey, b: grey, a: opacity, primitive_marker: :border }
    end
  end
end
