# Calls the engine makes into the runtime between simulation steps: rates,
# log lines and (with the input bridge) window and input events.
module Lumo
  class Runtime
    module CBridge
      def current_fps(simulation_fps, rendering_fps)
        @current_framerate_calc = simulation_fps
        @current_framerate_render = rendering_fps
      end

      # Every published log line also goes to the in-game console.
      def new_log_entry(level, ticks, subsystem, str)
        @console.add_text(str, level) if @console
      end
    end

    include CBridge
  end
end
